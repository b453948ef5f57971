/*
 * Keeps one recorder per camera, runs the recovery scan and history pruning beside them, and
 * measures the storage folder's disk. Recorders live in a map under registry_mutex_, and each gets
 * a callback into this manager's quota check, so their threads must end before the manager does.
 * The background jobs start under recovery_mutex_, and stopping_ keeps new ones from starting once
 * destruction has begun. Status queries hold shared handles to the config and disk source instead
 * of the manager.
 */
#include "storage/storage_manager.h"

#include "database/db_manager.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/text.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

// 12.34 becomes 12.3; a half goes away from zero, so 1.25 becomes 1.3.
double round1(double value) { return std::round(value * 10.0) / 10.0; }

} // namespace

StorageManager& StorageManager::instance(DatabaseManager* database)
{
    // A function-level static: built after the database facade, so it is
    // destroyed (stopping every recorder, which indexes its last chunk) while
    // the facade still exists.
    static std::mutex instance_mutex;
    static std::unique_ptr<StorageManager> manager;
    // The language guards only the static's own initialisation, which leaves it null; this lock
    // keeps two first callers from both filling it.
    std::lock_guard lock(instance_mutex);
    if (!manager)
        manager = std::make_unique<StorageManager>(database ? *database : DatabaseManager::instance());
    return *manager;
}

StorageManager::StorageManager(DatabaseManager& database, std::shared_ptr<const DiskStatusSource> disk_status,
                               RecorderOptions recorder_options)
    : database_(database),
      disk_status_(disk_status ? std::move(disk_status) : file_system_disk_status()),
      recorder_options_(std::move(recorder_options)),
      config_(std::make_shared<StorageConfig>(database))
{
    // Recorders read the disk through the manager's source unless the caller's options already
    // name one.
    if (!recorder_options_.disk_status)
        recorder_options_.disk_status = disk_status_;
}

std::string storage_status_timeout_text(std::chrono::milliseconds timeout)
{
    // 10000 ms reads "10 s", while 1500 ms stays "1500 ms" because it is not a whole number of
    // seconds.
    const auto ms = timeout.count();
    return "no answer from the storage target within " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

StorageManager::~StorageManager()
{
    // Set before the lock is taken, so a start call that gets the lock afterwards sees it and
    // returns. The running scan holds a reference to the same flag.
    stopping_ = true;
    {
        std::lock_guard lock(recovery_mutex_);
        history_pruning_.reset();
    }
    // The scan asks open_chunk_paths() which files are in use, so it must end before
    // stop_all_recorders() empties the registry. The lock above is released first because this
    // call takes it again.
    wait_for_recovery();
    stop_all_recorders();
}

std::set<fs::path> StorageManager::open_chunk_paths()
{
    std::set<fs::path> open;
    std::lock_guard lock(registry_mutex_);
    for (const auto& [camera_id, recorder] : recorders_) {
        fs::path path = recorder->open_chunk_path();
        if (!path.empty())
            open.insert(std::move(path));
    }
    return open;
}

void StorageManager::start_recovery()
{
    std::lock_guard lock(recovery_mutex_);
    if (recovery_thread_.running() || stopping_.load())
        return;
    // A copy, so a reload during the scan does not change the folders it works on.
    const StorageSettings settings = config_->settings();
    recovery_thread_ = GuardedThread("StorageManager", [this, settings](const std::atomic<bool>&) {
        // The share is looked at here, not on the starting thread: a share that hangs delays nothing.
        std::vector<fs::path> roots{settings.local_dir};
        std::error_code ec;
        // An error from the share counts as "not a directory" and does not throw. A share equal to
        // the local folder is left out so it is not scanned twice.
        if (!settings.nas_path.empty() && settings.nas_path != settings.local_dir &&
            fs::is_directory(settings.nas_path, ec))
            roots.push_back(settings.nas_path);
        // Open chunks are passed as a function, so the scan can ask for the current set rather
        // than one taken at start. The report is written without a lock and read only after the
        // join.
        recovery_report_ = recover_interrupted_chunks(
            database_, roots, [this] { return open_chunk_paths(); }, stopping_);
    });
}

void StorageManager::start_history_pruning()
{
    std::lock_guard lock(recovery_mutex_);
    if (!history_pruning_ && !stopping_.load())
        history_pruning_ = std::make_unique<HistoryPruning>(database_);
}

RecoveryReport StorageManager::wait_for_recovery()
{
    // Held through the join, so the scan must never take recovery_mutex_ itself;
    // open_chunk_paths() uses registry_mutex_ instead.
    std::lock_guard lock(recovery_mutex_);
    recovery_thread_.join(); // the scan uses this manager
    return recovery_report_;
}

std::shared_ptr<NonBlockingVideoRecorder> StorageManager::get_recorder(std::int64_t camera_id,
                                                                       const std::string& camera_name)
{
    std::lock_guard lock(registry_mutex_);
    // A new id inserts a null entry, which is filled through this reference. For a known id the
    // camera_name argument is ignored.
    auto& recorder = recorders_[camera_id];
    if (!recorder) {
        RecorderOptions options = recorder_options_;
        options.quota_check = [this] { check_quota_and_cleanup(); };
        recorder = std::make_shared<NonBlockingVideoRecorder>(camera_id, camera_name, config_, database_,
                                                              std::move(options));
    }
    return recorder;
}

// The recorders are taken out of the registry under the lock but stopped
// outside it: a stop may wait 2 s for a chunk to close, and other cameras'
// workers must still get their recorders meanwhile.
void StorageManager::stop_recorder(std::int64_t camera_id)
{
    std::shared_ptr<NonBlockingVideoRecorder> recorder;
    {
        std::lock_guard lock(registry_mutex_);
        const auto found = recorders_.find(camera_id);
        if (found == recorders_.end())
            return;
        recorder = std::move(found->second);
        // The next get_recorder() for this id builds a new recorder; a worker still holding the
        // old handle keeps the old object alive.
        recorders_.erase(found);
    }
    recorder->stop();
}

void StorageManager::stop_all_recorders()
{
    std::map<std::int64_t, std::shared_ptr<NonBlockingVideoRecorder>> stopping;
    {
        std::lock_guard lock(registry_mutex_);
        stopping.swap(recorders_);
    }
    // Stopped one after another, and each may use its full 2 s wait: three stuck cameras take
    // about 6 s.
    for (auto& [camera_id, recorder] : stopping)
        recorder->stop();
}

// Runs the probe on the calling thread, which waits as long as the disk takes to answer.
StorageStatus StorageManager::get_storage_status() const { return status_probe()(); }

std::function<StorageStatus()> StorageManager::status_probe() const
{
    // Settings are read when the probe is called, not when it is made, so a kept probe follows
    // later reloads.
    return [config = config_, disk_status = disk_status_] {
        return status_of(config->get_active_directory(), config->settings(), *disk_status);
    };
}

StorageStatus StorageManager::status_of(const fs::path& folder, const StorageSettings& settings,
                                        const DiskStatusSource& disk_status)
{
    // Both early returns leave the defaults in place: not accessible, 0 bytes and 100 % used.
    StorageStatus status;
    status.target_path = folder.string();
    status.storage_mode = settings.storage_mode;
    status.max_quota_pct = settings.max_disk_usage_pct;
    status.recording_enabled = settings.recording_enabled;

    std::error_code ec;
    // Asking for the status creates a missing folder; one that already exists is no error.
    fs::create_directories(folder, ec);
    if (ec) {
        status.error = ec.message();
        return status;
    }
    std::string error;
    const auto space = disk_status.query(folder, &error);
    if (!space) {
        status.error = error;
        return status;
    }
    status.is_accessible = true;
    status.total_bytes = space->total_bytes;
    status.used_bytes = space->used_bytes;
    status.free_bytes = space->free_bytes;
    // The cast comes before the division, since whole-number division would give 0 for a partly
    // used disk. 750 of 1000 bytes gives 75.0, and a reported size of 0 gives 0.0 instead of
    // dividing by zero.
    const double used_pct =
        space->total_bytes == 0 ? 0.0 : static_cast<double>(space->used_bytes) / space->total_bytes * 100.0;
    status.total_gb = round1(space->total_bytes / kBytesPerGiB);
    status.used_gb = round1(space->used_bytes / kBytesPerGiB);
    status.free_gb = round1(space->free_bytes / kBytesPerGiB);
    status.used_pct = round1(used_pct);
    return status;
}

std::pair<bool, std::string> StorageManager::test_write_permissions(const std::string& path)
{
    const std::string folder = trimmed(path);
    if (folder.empty())
        return {false, "Destination path cannot be empty."};

    const auto failure = [](const std::string& error) {
        return std::pair<bool, std::string>{false, "Permission or access error: " + error};
    };
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return failure(ec.message() + ": " + folder);

    const fs::path probe =
        fs::path(folder) / (".qv_perm_test_" + std::to_string(qv::now().toSecsSinceEpoch()) + ".tmp");
    const std::string text = "Quorvantel storage write test OK";
    {
        // Cleared first so an older error is not reported as this one, and saved right after the
        // open because later calls may overwrite it. If it is still 0, the generic text is used.
        errno = 0;
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        const int open_errno = errno;
        if (!out)
            return failure((open_errno ? std::generic_category().message(open_errno) : "could not create") + ": " +
                           probe.string());
        out << text;
        // Closing flushes the buffer, so a full disk may show up only here; the stream is
        // therefore tested after the close.
        out.close();
        if (!out) {
            fs::remove(probe, ec);
            return failure("could not write " + probe.string());
        }
    }
    std::string read_back;
    {
        std::ifstream in(probe, std::ios::binary);
        read_back.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Removed before the contents are compared, so a mismatch leaves no file behind. The reader's
    // scope has ended by now, as an open handle can block removal on Windows.
    fs::remove(probe, ec);
    if (ec)
        return failure(ec.message() + ": " + probe.string());
    if (read_back != text)
        return failure("the test file read back differently from " + probe.string());
    return {true, "Successfully verified read and write access to " + folder + "."};
}

} // namespace qv
