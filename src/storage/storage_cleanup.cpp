// The disk quota: when the storage folder's volume is over the cap or short
// of free space, the oldest recordings go first. While the disk is merely
// over the cap at most 15 files per run are deleted and footage younger than
// an hour is kept; only a critically low disk lets the clean-up delete recent
// footage in file order rather than index order.
//
// Only this program's chunks are ever deleted: a file in the recording layout
// below the folder being cleaned that has a row in this workstation's index.
// A row goes only with its own file, so the rows of another volume (a share
// that is offline while recording fell back to the local folder) stay.

#include "storage/storage_manager.h"

#include "database/db_manager.h"
#include "storage/chunk_identity.h"
#include "storage/chunk_naming.h"
#include "storage/foreign_file_log.h"
#include "utils/clock.h"
#include "utils/log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "StorageManager";

std::string one_decimal(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

double free_gib(const StorageStatus& status) { return status.free_bytes / kBytesPerGiB; }

// Percentages are compared as reported (one decimal), so a disk shown at
// 95.0 % is at a 95.0 % cap. Free space is compared in exact bytes: rounding
// to a tenth of a GiB would move the 0.2 / 0.4 / 0.5 GiB limits by up to a quarter.
bool stop_condition(const StorageStatus& status, double target_pct)
{
    return status.is_accessible && status.used_pct <= target_pct &&
           free_gib(status) >= StorageManager::kTargetFreeGiB;
}

std::optional<qint64> modified_secs_since_epoch(const fs::path& path)
{
    std::error_code ec;
    const auto modified = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    const auto system_time = std::chrono::file_clock::to_sys(modified);
    return std::chrono::duration_cast<std::chrono::seconds>(system_time.time_since_epoch()).count();
}

// Seconds since the file was last written; a file that is gone (or whose
// time cannot be read) counts as infinitely old.
double age_seconds(const fs::path& path, qint64 now_secs)
{
    std::error_code ec;
    if (!fs::exists(path, ec))
        return std::numeric_limits<double>::infinity();
    const auto modified = modified_secs_since_epoch(path);
    if (!modified)
        return std::numeric_limits<double>::infinity();
    return static_cast<double>(now_secs - *modified);
}

enum class Removal { removed, already_gone, failed };

Removal remove_chunk(const fs::path& path)
{
    std::error_code ec;
    if (fs::remove(path, ec) && !ec)
        return Removal::removed;
    if (!ec)
        return Removal::already_gone;
    log_line(kLog, "Could not delete " + path.string() + ": " + ec.message() + "; its row stays");
    return Removal::failed;
}

} // namespace

void StorageManager::check_quota_and_cleanup()
{
    std::lock_guard cleanup(cleanup_mutex_);
    const StorageStatus status = get_storage_status();
    if (!status.is_accessible)
        return;

    const double cap = status.max_quota_pct;
    const bool critically_low = free_gib(status) < kCriticalFreeGiB;
    const bool over_cap = status.used_pct >= cap || free_gib(status) < kLowFreeGiB;
    if (!critically_low && !over_cap)
        return;

    const double target_pct = std::max(10.0, cap - 5.0);
    log_line(kLog, "Quota triggered (Used: " + one_decimal(status.used_pct) + "%, Free: " +
                       one_decimal(status.free_gb) + " GB). Checking oldest recordings...");

    const fs::path volume_root = normal_absolute(status.target_path);
    if (delete_oldest_indexed(volume_root, critically_low, target_pct))
        return;
    if (critically_low)
        delete_oldest_on_disk(volume_root, target_pct);
}

bool StorageManager::delete_oldest_indexed(const fs::path& volume_root, bool critically_low, double target_pct)
{
    const qint64 now_secs = qv::now().toSecsSinceEpoch();
    int deleted = 0;
    int considered = 0;
    for (const RecordingEntry& row : database_.get_all_recordings_sorted_oldest(kRowsLookedAtPerPass)) {
        if (considered >= kOldestRowsPerPass)
            break;
        const fs::path path = row.file_path;
        if (!is_inside(path, volume_root))
            continue; // another volume's row: not this clean-up's to judge
        if (!chunk_identity(volume_root, path)) {
            log_foreign_file_once(kLog, path, "indexed, but not a chunk of this program");
            continue;
        }
        ++considered;
        if (!critically_low && age_seconds(path, now_secs) < kProtectedAgeSeconds)
            continue;

        // The volume answers, so a file that is gone is really gone: its row goes too.
        const Removal removal = remove_chunk(path);
        if (removal == Removal::failed)
            continue;
        if (removal == Removal::removed)
            ++deleted;
        database_.delete_recording(row.file_path);

        const StorageStatus status = get_storage_status();
        if (stop_condition(status, target_pct)) {
            log_line(kLog, "FIFO cleanup completed. Storage now at " + one_decimal(status.used_pct) + "%.");
            return true;
        }
        if (deleted >= kMaxDeletionsOverCap && !critically_low) {
            log_line(kLog, "Deleted " + std::to_string(deleted) +
                               " video files. External data dominates disk; preserving recent footage.");
            break;
        }
    }
    return false;
}

void StorageManager::delete_oldest_on_disk(const fs::path& root, double target_pct)
{
    struct Chunk {
        fs::path path;
        qint64 modified = 0;
    };
    const auto indexed = database_.get_recording_paths();
    if (!indexed) {
        log_line(kLog, "Clean-up of unlisted files skipped: the recordings index cannot be read");
        return;
    }
    std::vector<Chunk> chunks;
    std::error_code ec;
    // Symlinked folders are not followed and symlinked files never count as
    // chunks: what they point at may be anybody's.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (!has_mp4_name(it->path()))
            continue;
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || entry_ec || it->is_symlink(entry_ec)) {
            log_foreign_file_once(kLog, it->path(), "not a regular file");
            continue;
        }
        if (!chunk_identity(root, it->path())) {
            log_foreign_file_once(kLog, it->path(), "not a chunk of this program");
            continue;
        }
        if (!indexed->count(it->path().string())) {
            log_foreign_file_once(kLog, it->path(), "no row of this workstation names it");
            continue;
        }
        if (const auto modified = modified_secs_since_epoch(it->path()))
            chunks.push_back({it->path(), *modified});
    }
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const Chunk& a, const Chunk& b) { return a.modified < b.modified; });

    for (const Chunk& chunk : chunks) {
        if (remove_chunk(chunk.path) == Removal::failed)
            continue;
        database_.delete_recording(chunk.path.string());
        const StorageStatus status = get_storage_status();
        if (stop_condition(status, target_pct)) {
            log_line(kLog, "FIFO cleanup completed. Storage now at " + one_decimal(status.used_pct) + "%.");
            return;
        }
    }
}

} // namespace qv
