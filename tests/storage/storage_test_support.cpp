#include "storage_test_support.h"


#include "config/constants.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <sys/fsuid.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

namespace qv::test {
namespace fs = std::filesystem;

// The old folder is saved in the initializer list, before the body replaces it.
ScopedBaseDir::ScopedBaseDir() : previous_(config::BASE_DIR()) { config::set_base_dir(dir_.path()); }
// Runs before dir_ is destroyed, so the program folder no longer points at the temporary folder
// when that goes.
ScopedBaseDir::~ScopedBaseDir() { config::set_base_dir(previous_); }

QDateTime local_time(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

cv::Mat noise_frame(cv::Size size, int seed)
{
    cv::Mat frame(size, CV_8UC3);
    // The same seed gives the same pixels, so a frame can be made again for comparison. Adding 1
    // keeps seed 0 from giving a zero state.
    cv::RNG rng(static_cast<std::uint64_t>(seed) * 7919u + 1u);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

cv::Mat solid_frame(int level, cv::Size size)
{
    cv::Mat frame(size, CV_8UC3);
    cv::RNG rng(static_cast<std::uint64_t>(level) + 17u);
    // The upper bound is exclusive: level 100 gives 80 to 120. Near the ends the range is cut, so
    // level 10 gives 0 to 30 with a mean near 15.
    rng.fill(frame, cv::RNG::UNIFORM, std::max(0, level - 20), std::min(256, level + 21));
    return frame;
}

VideoInfo read_video(const fs::path& path)
{
    VideoInfo info;
    cv::VideoCapture capture(path.string());
    info.opened = capture.isOpened();
    if (!info.opened)
        return info;
    info.fps = capture.get(cv::CAP_PROP_FPS);
    cv::Mat frame;
    // Frames are counted by decoding them, not taken from the header's figure.
    while (capture.read(frame)) {
        ++info.frames;
        info.size = frame.size();
        info.times_ms.push_back(capture.get(cv::CAP_PROP_POS_MSEC));
        cv::Mat grey;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        info.mean_levels.push_back(cv::mean(grey)[0]);
    }
    return info;
}

std::vector<fs::path> files_below(const fs::path& root, const std::string& extension)
{
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code a missing root gives an empty list instead of an exception.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == extension)
            files.push_back(it->path());
    // Directory order is unspecified; sorting makes results comparable.
    std::sort(files.begin(), files.end());
    return files;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::optional<DiskSpace> FakeDiskStatus::query(const fs::path&, std::string* error) const
{
    std::lock_guard lock(mutex_);
    ++queries_;
    if (!error_.empty()) {
        *error = error_;
        return std::nullopt;
    }
    std::uint64_t used = used_;
    if (bytes_per_file_ > 0)
        used += files_below(counted_folder_).size() * bytes_per_file_;
    DiskSpace space;
    space.total_bytes = total_;
    // Capped at the total, since the unsigned subtraction below would wrap round to a huge free
    // figure.
    space.used_bytes = std::min(used, total_);
    space.free_bytes = total_ - space.used_bytes;
    return space;
}

void FakeDiskStatus::set(std::uint64_t total, std::uint64_t used_outside_files, std::uint64_t bytes_per_file,
                         fs::path counted_folder)
{
    std::lock_guard lock(mutex_);
    total_ = total;
    used_ = used_outside_files;
    bytes_per_file_ = bytes_per_file;
    counted_folder_ = std::move(counted_folder);
    error_.clear();
}

void FakeDiskStatus::fail_with(std::string error)
{
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

int FakeDiskStatus::queries() const
{
    std::lock_guard lock(mutex_);
    return queries_;
}

void Gate::pass()
{
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    // Waiting releases the mutex, which lets open() take it. Once open, the gate stays open and
    // later callers pass straight through.
    changed_.wait(lock, [this] { return open_; });
}

void Gate::open()
{
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

bool Gate::wait_entered(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return entered_; });
}

std::optional<DiskSpace> GatedDiskStatus::query(const fs::path&, std::string*) const
{
    gate_->pass();
    return DiskSpace{1000 * kGiB, 10 * kGiB, 990 * kGiB};
}

ScopedFileSystemUser::ScopedFileSystemUser(unsigned id)
{
    previous_gid_ = static_cast<unsigned>(::setfsgid(id));
    previous_uid_ = static_cast<unsigned>(::setfsuid(id));
    // setfsuid returns the previous id and reports no error, so a second call is needed to see
    // whether the first took effect.
    ok_ = static_cast<unsigned>(::setfsuid(id)) == id;
}

ScopedFileSystemUser::~ScopedFileSystemUser()
{
    ::setfsuid(previous_uid_);
    ::setfsgid(previous_gid_);
}

int count_of(const std::string& text, const std::string& needle)
{
    int count = 0;
    // An empty needle counts as 0; without that test the search would never move on.
    for (std::size_t at = text.find(needle); !needle.empty() && at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

void write_file(const fs::path& path, std::size_t bytes, const QDateTime& modified)
{
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block(64 * 1024, 'x');
        for (std::size_t written = 0; written < bytes; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
        if (!out)
            throw std::runtime_error("could not write " + path.string());
    }
    // The stream is closed by now, so no late write can replace the time set here.
    if (modified.isValid()) {
        const auto system_time = std::chrono::system_clock::time_point(std::chrono::milliseconds(modified.toMSecsSinceEpoch()));
        fs::last_write_time(path, std::chrono::file_clock::from_sys(system_time));
    }
}

} // namespace qv::test
