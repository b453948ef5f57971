/*
 * Finds chunks that are on disk but not in the recordings index, and either adds a row for them or
 * deletes them when they hold nothing to play. The walk gathers candidates first; the open files
 * and the index are read afterwards, once each, and every candidate is checked against both before
 * it is measured. Files that cannot be read are kept and counted. The stop flag is looked at
 * during the walk and between candidates.
 */
#include "storage/chunk_recovery.h"

#include "database/db_manager.h"
#include "storage/chunk_identity.h"
#include "storage/chunk_naming.h"
#include "storage/chunk_probe.h"
#include "utils/log.h"

#include <QDateTime>

#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "StorageManager";

struct Candidate {
    fs::path path;
    ChunkIdentity identity;
};

// The chunks in this workstation's camera folders; symlinks and special
// files are never taken for chunks.
void collect(const fs::path& root, const std::set<std::string>& own_folders, std::vector<Candidate>& found,
             const std::atomic<bool>& stop)
{
    // A folder that cannot be opened gives an empty loop here, not an exception.
    std::error_code ec;
    for (const auto& camera : fs::directory_iterator(root, ec)) {
        if (!own_folders.count(camera.path().filename().string()) || !camera.is_directory(ec) || camera.is_symlink(ec))
            continue;
        for (const auto& day : fs::directory_iterator(camera.path(), ec)) {
            if (stop.load() || !day.is_directory(ec) || day.is_symlink(ec))
                continue;
            for (const auto& file : fs::directory_iterator(day.path(), ec)) {
                std::error_code type_ec;
                // symlink_status does not follow links, so a link to a video is not a regular file
                // and is passed over.
                if (!fs::is_regular_file(file.symlink_status(type_ec)) || type_ec)
                    continue;
                // The same normal form goes into the candidate, the comparison with open files and
                // the index row.
                const fs::path path = normal_absolute(file.path());
                if (auto identity = chunk_identity(root, path))
                    found.push_back({path, std::move(*identity)});
            }
        }
    }
}

// On failure the list is empty, so no folder counts as this workstation's and recovery touches no
// file.
std::vector<Camera> cameras_of(DatabaseManager& database)
{
    try {
        return database.get_cameras();
    } catch (const std::exception& error) {
        log_line(kLog, std::string("Chunk recovery skipped: cameras cannot be read: ") + error.what());
        return {};
    }
}

} // namespace

RecoveryReport recover_interrupted_chunks(DatabaseManager& database, const std::vector<fs::path>& roots,
                                          const std::function<std::set<fs::path>()>& open_chunks,
                                          const std::atomic<bool>& stop)
{
    RecoveryReport report;
    const std::vector<Camera> cameras = cameras_of(database);
    const std::set<std::string> own_folders = own_camera_folders(cameras);
    std::vector<Candidate> candidates;
    for (const fs::path& root : roots)
        collect(root, own_folders, candidates, stop);
    if (candidates.empty() || stop.load())
        return report;

    // Open files first, then the index: a recorder clears its open file only
    // after its row is written, so every chunk is seen as one or the other.
    const std::set<fs::path> open = open_chunks ? open_chunks() : std::set<fs::path>{};
    const auto indexed = database.get_recording_paths();
    // An unreadable index is not an empty one: taken as empty, it would make every recorded chunk
    // look lost and open to being added again or deleted.
    if (!indexed) {
        log_line(kLog, "Chunk recovery skipped: the recordings index cannot be read");
        return report;
    }
    std::map<std::int64_t, std::string> names;
    for (const Camera& camera : cameras)
        if (camera.id)
            names[*camera.id] = camera.name;

    for (const Candidate& chunk : candidates) {
        if (stop.load())
            break;
        // An open chunk must be skipped before it is measured, as it may not hold a complete frame
        // yet and would then be deleted.
        if (open.count(chunk.path) || indexed->count(chunk.path.string()))
            continue;
        std::error_code ec;
        const std::uintmax_t bytes = fs::file_size(chunk.path, ec);
        bool unreadable = static_cast<bool>(ec);
        // A file whose size cannot be read is not measured at all; otherwise measure_chunk sets
        // the flag itself.
        const auto media = unreadable ? std::nullopt : measure_chunk(chunk.path, &unreadable);
        // Has to come before the test for missing media: a failed read also leaves media empty,
        // and the next branch deletes the file.
        if (unreadable) {
            // A flaky share or a file held by another writer: judged at the next start.
            ++report.unreadable;
            log_line(kLog, "Could not read " + chunk.path.string() + "; kept, to be tried again at the next start");
            continue;
        }
        if (!media || media->frames == 0) {
            // Read through and nothing to play: the only file recovery ever deletes.
            if (fs::remove(chunk.path, ec))
                ++report.discarded;
            continue;
        }
        const auto name = names.find(chunk.identity.camera_id);
        // The end can fall on the next day: a start at 23:59:30 plus 45000 ms gives 00:00:15,
        // while the row keeps the day of the start.
        const QDateTime end = chunk.identity.start.addMSecs(media->duration_ms);
        // The row carries the camera's name as the operator wrote it, and whole seconds rounded
        // down: 59900 ms is stored as 59. If no row is added, the file stays in place and is not
        // counted.
        if (database.add_recording(chunk.identity.camera_id,
                                   name != names.end() ? name->second : chunk.identity.clean_name,
                                   day_folder_name(chunk.identity.start), time_of_day_text(chunk.identity.start),
                                   time_of_day_text(end), chunk.path.string(), static_cast<std::int64_t>(bytes),
                                   media->duration_ms / 1000))
            ++report.indexed;
    }
    if (report.indexed || report.discarded)
        log_line(kLog, "Recovered " + std::to_string(report.indexed) + " chunk(s) left by an interrupted run; " +
                           std::to_string(report.discarded) + " without playable video removed");
    return report;
}

} // namespace qv
