#pragma once
// StorageManager: the process-wide owner of recording. It holds the one
// StorageConfig, hands each camera its recorder (one per camera id, the same
// object on every request), reports the disk state of the active storage
// folder and deletes the oldest recordings when the disk crosses the cap.
//
// Stream worker:
//   auto recorder = StorageManager::instance().get_recorder(camera_id, camera_name);
//   recorder->start(fps, size); recorder->submit_frame(frame); ... recorder->stop();
//   recorder->dropped_frames() tells how many frames a full queue cost.

#include "storage/chunk_recovery.h"
#include "storage/history_pruning.h"
#include "threads/guarded_thread.h"
#include "storage/disk_status.h"
#include "storage/storage_config.h"
#include "storage/video_recorder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace qv {

class DatabaseManager;

// Sizes in GiB and percentages rounded to one decimal; the *_bytes fields
// keep the exact figures (the quota rules compare free space in bytes).
struct StorageStatus {
    std::string target_path;
    std::string storage_mode;
    double total_gb = 0.0;
    double used_gb = 0.0;
    double free_gb = 0.0;
    double used_pct = 100.0;
    double max_quota_pct = 95.0;
    bool is_accessible = false;
    bool recording_enabled = true;
    std::optional<std::string> error; // set only when not accessible

    std::uint64_t total_bytes = 0;
    std::uint64_t used_bytes = 0;
    std::uint64_t free_bytes = 0;
};

// A share that does not answer a status query within this reads as offline.
inline constexpr std::chrono::milliseconds kStorageStatusTimeout{10000};
// What a status query that gave no answer in time reads as.
std::string storage_status_timeout_text(std::chrono::milliseconds timeout);

class StorageManager {
public:
    static constexpr double kCriticalFreeGiB = 0.2;
    static constexpr double kLowFreeGiB = 0.4;
    static constexpr double kTargetFreeGiB = 0.5;
    static constexpr double kProtectedAgeSeconds = 3600.0;
    static constexpr int kOldestRowsPerPass = 50;
    // Rows read per pass to find those 50 on the volume being cleaned: the
    // oldest rows may belong to a share that is offline right now.
    static constexpr int kRowsLookedAtPerPass = 1000;
    static constexpr int kMaxDeletionsOverCap = 15;

    // The process-wide manager, created on the first call with the given
    // database (or the process's database facade); later arguments are ignored.
    static StorageManager& instance(DatabaseManager* database = nullptr);

    // Tests and tools build their own; disk_status null means the real file
    // system. The recorders handed out run this manager's quota check, so
    // they must not be started again once the manager is gone.
    explicit StorageManager(DatabaseManager& database, std::shared_ptr<const DiskStatusSource> disk_status = nullptr,
                            RecorderOptions recorder_options = {});
    // Ends the recovery scan, then stops every recorder, closing their chunks.
    ~StorageManager();
    StorageManager(const StorageManager&) = delete;
    StorageManager& operator=(const StorageManager&) = delete;

    StorageConfig& config() { return *config_; }

    // The camera's recorder: created idle on the first request for the id,
    // the same object afterwards. Shared so that a worker's handle stays valid.
    std::shared_ptr<NonBlockingVideoRecorder> get_recorder(std::int64_t camera_id, const std::string& camera_name);
    void stop_recorder(std::int64_t camera_id);
    void stop_all_recorders();
    // The chunk files the recorders are writing right now (absolute paths).
    std::set<std::filesystem::path> open_chunk_paths();

    // Indexes the chunks an interrupted run left behind (chunk_recovery.h)
    // on a thread of its own, so a large archive never delays start-up.
    // Once per manager; later calls do nothing.
    void start_recovery();
    // Waits for the recovery thread; its report (empty when none ran).
    RecoveryReport wait_for_recovery();
    // Prunes old alerts, tracking events and delivered outbox rows now and
    // daily, on a thread of its own (history_pruning.h). Once per manager.
    void start_history_pruning();

    StorageStatus get_storage_status() const;
    // get_storage_status as a call that holds what it needs (not the
    // manager), for a thread that may outlive the caller's wait.
    std::function<StorageStatus()> status_probe() const;
    void check_quota_and_cleanup();
    // Creates the folder and writes, reads back and removes a small file in
    // it. Touches only that folder: safe on a thread that may outlive the manager.
    static std::pair<bool, std::string> test_write_permissions(const std::string& path);

private:
    static StorageStatus status_of(const std::filesystem::path& folder, const StorageSettings& settings,
                                   const DiskStatusSource& disk_status);
    bool delete_oldest_indexed(const std::filesystem::path& volume_root, bool critically_low, double target_pct);
    void delete_oldest_on_disk(const std::filesystem::path& root, double target_pct);

    DatabaseManager& database_;
    std::shared_ptr<const DiskStatusSource> disk_status_;
    RecorderOptions recorder_options_;
    std::shared_ptr<StorageConfig> config_;

    std::mutex registry_mutex_;
    std::map<std::int64_t, std::shared_ptr<NonBlockingVideoRecorder>> recorders_;
    // Checks run in whichever recorder thread closed a chunk. One at a time,
    // so that two overlapping checks never both delete against the same
    // stale reading of the disk.
    std::mutex cleanup_mutex_;

    std::mutex recovery_mutex_;
    std::atomic<bool> stopping_{false};
    GuardedThread recovery_thread_;
    RecoveryReport recovery_report_;
    std::unique_ptr<HistoryPruning> history_pruning_; // guarded by recovery_mutex_
};

} // namespace qv
