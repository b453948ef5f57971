#pragma once
// CloudSyncWorker: the one reusable thread of the cloud engine. Each start
// performs one action (a sync batch, a health check or an encrypted backup)
// on a copy of the configuration taken when the run begins, and reports only
// through its signals, which reach the engine on the user-interface thread.
// Owned by CloudSyncEngine; started only from the user-interface thread.

#include "cloud/cloud_sync_config.h"
#include "database/db_manager.h"
#include "net/http_client.h"
#include "protocol/event_types.h"
#include "threads/guarded_thread.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

enum class CloudAction { Sync, Backup, Health };

// Fixed prefix of the backup key seed. Every installation that is to read
// these backups uses the same value: it is part of the backup format.
inline constexpr const char* kBackupKeySaltPrefix = "QUORVANTEL-EDGE-BACKUP-";

// The Fernet key of a configuration's backups (salt prefix, API key, "-", tenant id as configured).
std::string backup_key_for(const CloudSyncConfig& config);

// What a gateway's answer settles of the batch it was sent.
struct SettledBatch {
    std::vector<std::int64_t> delivered;
    std::vector<RefusedSyncEvent> refused;  // never stored there: set apart here, with the reason
    std::vector<std::int64_t> unsettled;    // named nowhere: sent again at the next run
    bool legacy = false;                    // an older gateway names no ids: its acceptance covers the batch
    bool names_nothing = false;             // this contract's answer without accepted ids: nothing delivered
};
SettledBatch settle_batch(const std::string& answer, const std::vector<std::int64_t>& sent);

// The events of a batch, oldest first, within the contract's byte limit; an
// event too large for any batch goes to too_large instead of holding up the rest.
std::vector<SyncEvent> fit_to_batch(std::vector<SyncEvent> events, std::vector<RefusedSyncEvent>& too_large);

class CloudSyncWorker : public QObject
{
    Q_OBJECT

public:
    CloudSyncWorker(DatabaseManager& db, CloudSyncConfig config, QObject* parent = nullptr);
    ~CloudSyncWorker() override;

    void set_action(CloudAction action);
    void set_config(const CloudSyncConfig& config);
    // Aborts a transfer or snapshot in progress (the run then reports its
    // failure); cleared when the next run starts.
    void request_cancel() { cancel_ = true; }

    // The run's thread, named as QThread's calls so the engine reads the
    // same: start() runs the set action unless a run is in progress,
    // isRunning() holds until the run has ended, wait() waits at most
    // `timeout_ms` for it and then joins it.
    void start();
    bool isRunning() const;
    bool wait(int timeout_ms);

signals:
    // Emitted by the run's thread as its last act (also after a failure).
    void finished();
    // synced_count: the events this batch settled (delivered, or refused by the gateway for good).
    void batch_finished(bool success, int synced_count, const QString& message);
    void backup_finished(bool success, const QString& message);
    void health_checked(bool is_online, const QString& message);
    // The outbox could not be read, or a batch the gateway took could not be
    // marked sent: nothing is reported as sent, and the batch stays pending.
    void outbox_failed(const QString& message);

private:
    void run();
    void _run_sync(const CloudSyncConfig& config);
    // The administrator trail, on its own path after the attendance batch.
    void _run_trail(const CloudSyncConfig& config);
    HttpResponse _post_batch(const CloudSyncConfig& config, protocol::SyncPath path,
                             const std::vector<SyncEvent>& events);
    void _run_health(const CloudSyncConfig& config);
    void _run_backup(const CloudSyncConfig& config);
    // Uploads the snapshot as one streamed Fernet token; returns the token length.
    std::uint64_t _upload_snapshot(const CloudSyncConfig& config, const std::filesystem::path& snapshot,
                                   const std::string& snapshot_name, long& status);

    DatabaseManager& db_;
    std::mutex mutex_; // guards config_ and action_ between the UI thread and a starting run
    CloudSyncConfig config_;
    CloudAction action_ = CloudAction::Sync;
    std::atomic<bool> cancel_{false};
    GuardedThread thread_; // last: joined before the rest goes
};

} // namespace qv
