/*
 * Reads a volume's size, use and free space through std::filesystem and returns either a full set
 * of figures or nothing, with the reason in *error if the caller passed one.
 */
#include "storage/disk_status.h"

#include <cstdint>
#include <limits>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

std::optional<DiskSpace> FileSystemDiskStatus::query(const fs::path& folder, std::string* error) const
{
    std::error_code ec;
    const fs::space_info info = fs::space(folder, ec);
    // On failure every figure is the maximum value, which must never be read as "plenty free".
    constexpr auto kUnknown = std::numeric_limits<std::uintmax_t>::max();
    if (ec || info.capacity == kUnknown || info.free == kUnknown || info.available == kUnknown) {
        if (error)
            *error = ec ? ec.message() : "space figures unavailable for " + folder.string();
        return std::nullopt;
    }
    DiskSpace space;
    space.total_bytes = info.capacity;
    // Use is counted from info.free, while free_bytes takes info.available, which can be smaller
    // where the system reserves space; used plus free may then fall short of the total.
    space.used_bytes = info.capacity >= info.free ? info.capacity - info.free : 0;
    space.free_bytes = info.available;
    return space;
}

std::shared_ptr<const DiskStatusSource> file_system_disk_status()
{
    static const auto source = std::make_shared<const FileSystemDiskStatus>();
    return source;
}

} // namespace qv
