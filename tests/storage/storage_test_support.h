#pragma once
// Shared pieces of the storage tests: a pinned program folder, a manual
// clock, frames that compress badly (so chunks are real-sized), a disk whose
// figures the test sets and a gate that holds a recorder thread; the small
// real file systems come from support/scratch_mounts.h.

#include "storage/disk_status.h"
#include "support/scratch_mounts.h"
#include "support/temp_dir.h"
#include "utils/clock.h"

#include <QDateTime>
#include <opencv2/core/mat.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::test {

inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Points the program folder at a temporary folder for the life of the object.
class ScopedBaseDir {
public:
    ScopedBaseDir();
    ~ScopedBaseDir();
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::filesystem::path previous_;
};

QDateTime local_time(int year, int month, int day, int hour, int minute, int second);

// Random pixels: every frame costs several kilobytes in the chunk file.
cv::Mat noise_frame(cv::Size size = {160, 120}, int seed = 1);
// Grain around one grey level (level +- 20): the level tells frames apart in
// the file, the grain keeps every frame kilobytes large.
cv::Mat solid_frame(int level, cv::Size size = {160, 120});

struct VideoInfo {
    bool opened = false;
    int frames = 0;
    double fps = 0.0;
    cv::Size size;
    std::vector<double> mean_levels; // mean grey level of every frame read
    std::vector<double> times_ms;    // presentation time of every frame read
};
VideoInfo read_video(const std::filesystem::path& path);

std::vector<std::filesystem::path> files_below(const std::filesystem::path& root, const std::string& extension = ".mp4");

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Free and used figures set by the test; optionally every .mp4 file below a
// folder counts as bytes_per_file of used space, so deletions show.
class FakeDiskStatus final : public DiskStatusSource {
public:
    std::optional<DiskSpace> query(const std::filesystem::path& folder, std::string* error) const override;
    void set(std::uint64_t total, std::uint64_t used_outside_files, std::uint64_t bytes_per_file = 0,
             std::filesystem::path counted_folder = {});
    void fail_with(std::string error);
    int queries() const;

private:
    mutable std::mutex mutex_;
    std::uint64_t total_ = 1000 * kGiB;
    std::uint64_t used_ = 0;
    std::uint64_t bytes_per_file_ = 0;
    std::filesystem::path counted_folder_;
    std::string error_;
    mutable int queries_ = 0;
};

// Holds whoever calls pass() until open() is called.
class Gate {
public:
    void pass();
    void open();
    bool wait_entered(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool entered_ = false;
};

// A disk source that waits at the gate before answering (plenty of space).
class GatedDiskStatus final : public DiskStatusSource {
public:
    explicit GatedDiskStatus(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    std::optional<DiskSpace> query(const std::filesystem::path& folder, std::string* error) const override;

private:
    std::shared_ptr<Gate> gate_;
};

// Makes the calling thread's file accesses those of another user (Linux
// fsuid/fsgid), so that a test running as root meets permission errors.
class ScopedFileSystemUser {
public:
    explicit ScopedFileSystemUser(unsigned id);
    ~ScopedFileSystemUser();
    ScopedFileSystemUser(const ScopedFileSystemUser&) = delete;
    ScopedFileSystemUser& operator=(const ScopedFileSystemUser&) = delete;
    bool ok() const { return ok_; }

private:
    unsigned previous_uid_ = 0;
    unsigned previous_gid_ = 0;
    bool ok_ = false;
};

// How often needle occurs in text (without overlaps).
int count_of(const std::string& text, const std::string& needle);

// Writes a file of the given size with the given modification time.
void write_file(const std::filesystem::path& path, std::size_t bytes, const QDateTime& modified = {});

} // namespace qv::test
