#pragma once
// The archive scan: indexes the chunks of this workstation's cameras found
// below the archive folder that the recordings index does not know yet (an
// archive that was moved or restored). Only files in the recording layout
// inside a camera folder of this workstation count (chunk_identity.h); other
// .mp4 files, symlinks and special files are named once in the log and left
// alone. A file the index knows under the same name at
// a path that is gone is re-pointed rather than indexed twice. Chunks a
// recorder is still writing are left to it: it indexes them when it closes
// them. A file that cannot be measured is indexed once with a fallback
// length, so later scans never open it again. Nothing is ever removed.
//
// Runs on whichever thread calls it (the scan worker); it uses that
// thread's database connection.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace qv {

class DatabaseManager;

struct ArchiveScanReport {
    int files_found = 0;  // regular .mp4 files below the folder, in any letter case
    int indexed = 0;      // rows added
    int repointed = 0;    // rows moved to a file's new place
    int skipped_open = 0; // chunks a recorder is still writing
    int failed = 0;       // files that could not be indexed (logged)
    int skipped_foreign = 0; // .mp4 entries that are not this workstation's chunks
    bool walk_failed = false;
    bool stopped = false;
    int rows_changed() const { return indexed + repointed; }
};

struct ArchiveScanHooks {
    // The files recorders are writing right now; asked once, after the walk.
    std::function<std::set<std::filesystem::path>()> open_chunks;
    // (files handled, files found, rows changed so far); called now and then
    // and once at the end, on the scanning thread.
    std::function<void(int, int, int)> progress;
    // Checked between files; the scan ends early when set.
    const std::atomic<bool>* stop = nullptr;
};

// Files smaller than this are never indexed.
inline constexpr std::uintmax_t kMinArchiveFileBytes = 1024;
// The length given to a file whose own length cannot be read.
inline constexpr std::int64_t kFallbackClipSeconds = 60;

ArchiveScanReport scan_archive(DatabaseManager& database, const std::filesystem::path& archive_folder,
                               const ArchiveScanHooks& hooks = {});

// The seconds of media a file holds (whole seconds, at least 1), or the
// fallback when it does not open as a video or holds no frame.
std::int64_t clip_seconds_or_fallback(const std::filesystem::path& path);

} // namespace qv
