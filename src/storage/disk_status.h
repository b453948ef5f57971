#pragma once
// Space figures of the file system that holds a folder. The storage manager
// and the recorders read them through DiskStatusSource so that tests can hand
// in exact figures; the program uses the real file system.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qv {

struct DiskSpace {
    std::uint64_t total_bytes = 0;
    std::uint64_t used_bytes = 0; // everything on the volume, whoever wrote it
    std::uint64_t free_bytes = 0; // what this program may still write
};

class DiskStatusSource {
public:
    virtual ~DiskStatusSource() = default;
    // The figures for the volume holding folder, or nullopt with *error set.
    virtual std::optional<DiskSpace> query(const std::filesystem::path& folder, std::string* error) const = 0;
};

// std::filesystem::space. Free space is what an unprivileged writer can use;
// used space is the capacity minus every free block.
class FileSystemDiskStatus final : public DiskStatusSource {
public:
    std::optional<DiskSpace> query(const std::filesystem::path& folder, std::string* error) const override;
};

std::shared_ptr<const DiskStatusSource> file_system_disk_status();

inline constexpr double kBytesPerGiB = 1073741824.0;

} // namespace qv
