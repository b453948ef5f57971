/*
 * Brings the recordings index in line with the .mp4 files found below the archive folder.
 * scan_archive first collects the files, then asks which chunks are open, then loads the index and
 * cameras into a Scan, and finally passes it the files one by one. For each file, Scan leaves it
 * alone, corrects the path of an existing row or adds a new row, and the report counts the
 * outcome. A stop request is looked at between files, so work already done stays in the index.
 */
#include "storage/archive_scan.h"

#include "database/db_manager.h"
#include "storage/chunk_identity.h"
#include "storage/chunk_naming.h"
#include "storage/chunk_probe.h"
#include "storage/foreign_file_log.h"
#include "utils/clock.h"
#include "utils/log.h"

#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "StoredFootage";
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

// Without a stop flag in the hooks the scan runs to its end.
bool stop_requested(const ArchiveScanHooks& hooks) { return hooks.stop && hooks.stop->load(); }

// Every regular .mp4 file below the folder; nullopt when the walk fails (it
// ends there). Symlinks (to files or in loops) and special files (FIFOs,
// devices) are never opened: reading them may block for good or reach
// files outside the archive.
std::optional<std::vector<fs::path>> walk(const fs::path& folder, const ArchiveScanHooks& hooks,
                                          ArchiveScanReport& report)
{
    std::vector<fs::path> found;
    std::error_code ec;
    // Sub-folders that may not be read are passed over, the folder itself is not.
    fs::directory_iterator probe(folder, ec);
    // The probe above is needed because skip_permission_denied also applies to the top folder: an
    // unreadable archive would otherwise pass for an empty one instead of a failed walk.
    fs::recursive_directory_iterator it;
    if (!ec)
        it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The list is cut short here; scan_archive asks for the stop again before it uses the
        // list.
        if (stop_requested(hooks))
            return found;
        if (!has_mp4_name(it->path()))
            continue;
        std::error_code type_ec;
        // symlink_status looks at the entry itself, where status would follow a link to its
        // target. A directory whose name ends in .mp4 is counted as foreign too, but the walk
        // still goes down into it.
        const fs::file_status status = it->symlink_status(type_ec);
        if (type_ec || !fs::is_regular_file(status)) {
            ++report.skipped_foreign;
            log_foreign_file_once(kLog, it->path(), fs::is_symlink(status) ? "a symbolic link" : "not a regular file");
            continue;
        }
        found.push_back(it->path());
    }
    // An error part-way drops the files found so far, so a scan never works from a list cut short
    // by a failure.
    if (ec) {
        log_line(kLog, "Error walking storage directory " + folder.string() + ": " + ec.message());
        return std::nullopt;
    }
    return found;
}

// Holds the index and the cameras in memory for one scan. load_index_and_cameras must have
// returned true before handle is called; with empty sets every file would look foreign.
class Scan {
public:
    Scan(DatabaseManager& database, const fs::path& root, const ArchiveScanHooks& hooks)
        : database_(database), root_(normal_absolute(root)), hooks_(hooks)
    {
    }

    bool load_index_and_cameras()
    {
        const auto paths = database_.get_recording_paths();
        if (!paths) {
            log_line(kLog, "Archive scan skipped: the recordings index cannot be read");
            return false;
        }
        const std::vector<RecordingEntry> rows = database_.get_recordings();
        // The list of rows has no failure mark of its own, so its size is checked against the
        // paths read just before. With 500 paths and 0 rows, going on would treat every indexed
        // file as new.
        if (rows.size() != paths->size()) {
            log_line(kLog, "Archive scan skipped: the recordings index changed or failed while being read");
            return false;
        }
        for (const RecordingEntry& row : rows) {
            // Paths are normalised the same way here and in handle, so two spellings of one place
            // compare equal.
            indexed_.insert(normal_absolute(row.file_path).string());
            by_name_[fs::path(row.file_path).filename().string()] = {row.id, row.file_path};
        }
        try {
            const std::vector<Camera> cameras = database_.get_cameras();
            own_folders_ = own_camera_folders(cameras);
            for (const Camera& camera : cameras)
                if (camera.id)
                    camera_names_[*camera.id] = camera.name;
        } catch (const std::exception& error) {
            log_line(kLog, std::string("Archive scan skipped: cameras cannot be read: ") + error.what());
            return false;
        }
        return true;
    }

    // The order of the checks matters. Foreign folders are turned away before repoint, so a file
    // of another workstation cannot take over a row just because the names match. Repoint comes
    // before indexing, so a moved file keeps its row instead of gaining a second one. Open chunks
    // are left out before index_new, which would read the size and length of a file still being
    // written.
    void handle(const fs::path& found, const std::set<fs::path>& open, ArchiveScanReport& report)
    {
        const std::string path = normal_absolute(found).string();
        if (indexed_.count(path))
            return;
        const auto identity = chunk_identity(root_, path);
        if (!identity || !own_folders_.count(identity->camera_folder)) {
            ++report.skipped_foreign;
            log_foreign_file_once(kLog, path, identity ? "a camera folder of another workstation"
                                                       : "not a chunk of this program");
            return;
        }
        if (repoint(path, report))
            return;
        if (open.count(fs::path(path))) {
            ++report.skipped_open;
            return;
        }
        try {
            if (index_new(fs::path(path), *identity))
                ++report.indexed;
        } catch (const std::exception& error) {
            // One bad file is counted and logged, and the scan goes on with the next.
            ++report.failed;
            log_line(kLog, "Error auto-indexing file " + path + ": " + error.what());
        }
    }

private:
    struct KnownFile {
        std::int64_t id = 0;
        std::string path;
    };

    // The index knows this file name at a place that is gone: the archive moved.
    bool repoint(const std::string& path, ArchiveScanReport& report)
    {
        const auto known = by_name_.find(fs::path(path).filename().string());
        if (known == by_name_.end())
            return false;
        std::error_code ec;
        // The row is moved only when the old file is surely gone. If it still exists, the new file
        // is a copy and goes on to the later steps; if the check itself fails, as with an
        // unreachable share, the row keeps its path.
        if (fs::exists(known->second.path, ec) || ec)
            return false;
        if (!database_.update_recording_path(known->second.id, path))
            return false;
        indexed_.insert(path);
        // From now on the name belongs to an existing file, so a second file of the same name
        // later in this scan does not take the row again.
        known->second.path = path;
        ++report.repointed;
        return true;
    }

    // True when a row was added; throws with the reason when indexing failed.
    bool index_new(const fs::path& path, const ChunkIdentity& identity)
    {
        std::error_code ec;
        const std::uintmax_t bytes = fs::file_size(path, ec);
        if (ec)
            throw std::runtime_error(ec.message());
        // Such a file raises no counter in the report; it is only logged.
        if (bytes < kMinArchiveFileBytes) {
            log_foreign_file_once(kLog, path, "smaller than a chunk can be");
            return false;
        }
        // Relies on the camera having an entry in camera_names_, which is filled from the same
        // camera list as the own_folders_ that handle checks.
        const auto name = camera_names_.find(identity.camera_id);
        const std::int64_t seconds = clip_seconds_or_fallback(path);
        // The row is filed under the day the chunk starts: one that starts at 23:59:00 and lasts
        // 120 s keeps that day and ends at 00:01:00.
        if (!database_.add_recording(identity.camera_id, name->second, day_folder_name(identity.start),
                                     time_of_day_text(identity.start),
                                     time_of_day_text(identity.start.addSecs(seconds)), path.string(),
                                     static_cast<std::int64_t>(bytes),
                                     seconds))
            throw std::runtime_error("the recordings index refused the row");
        indexed_.insert(path.string());
        return true;
    }

    DatabaseManager& database_;
    fs::path root_;
    const ArchiveScanHooks& hooks_;
    std::unordered_set<std::string> indexed_;
    std::unordered_map<std::string, KnownFile> by_name_; // the later row wins for a repeated name
    std::set<std::string> own_folders_;
    std::map<std::int64_t, std::string> camera_names_;
};

} // namespace

std::int64_t clip_seconds_or_fallback(const fs::path& path)
{
    // The length the file states for its media: a recorder chunk's frames
    // carry their capture times, so frames / nominal rate could misstate it.
    const auto duration_ms = stated_duration_ms(path);
    if (!duration_ms)
        return kFallbackClipSeconds;
    // Part seconds are cut off, but never down to zero: 59900 ms gives 59 and 400 ms gives 1.
    return std::max<std::int64_t>(1, *duration_ms / 1000);
}

ArchiveScanReport scan_archive(DatabaseManager& database, const fs::path& archive_folder, const ArchiveScanHooks& hooks)
{
    ArchiveScanReport report;
    std::error_code ec;
    // A folder that is empty by name or missing gives a fresh report, without walk_failed set.
    if (archive_folder.empty() || !fs::is_directory(archive_folder, ec))
        return report;
    const auto files = walk(archive_folder, hooks, report);
    if (!files) {
        report.walk_failed = true;
        return report;
    }
    report.files_found = static_cast<int>(files->size());
    if (files->empty() || stop_requested(hooks)) {
        report.stopped = stop_requested(hooks);
        return report;
    }

    // Open files first, then the index: a recorder forgets its open file only
    // after the file's row is written, so every chunk is seen as one or the other.
    const std::set<fs::path> open = hooks.open_chunks ? hooks.open_chunks() : std::set<fs::path>{};
    Scan scan(database, archive_folder, hooks);
    // The report then still carries files_found and the files skipped by the walk, but no rows
    // have been touched.
    if (!scan.load_index_and_cameras())
        return report;

    auto last_report = std::chrono::steady_clock::now();
    for (int done = 0; done < report.files_found; ++done) {
        if (stop_requested(hooks)) {
            report.stopped = true;
            break;
        }
        scan.handle((*files)[done], open, report);
        const auto now_time = std::chrono::steady_clock::now();
        // Calls are at least 100 ms apart, so many quick files do not flood the receiver.
        if (hooks.progress && now_time - last_report >= kProgressEvery) {
            hooks.progress(done + 1, report.files_found, report.rows_changed());
            last_report = now_time;
        }
    }
    // The last files may fall inside the 100 ms pause, so the final counts are sent once more; a
    // stopped scan does not claim to be complete.
    if (hooks.progress && !report.stopped)
        hooks.progress(report.files_found, report.files_found, report.rows_changed());
    return report;
}

} // namespace qv
