#pragma once
// CloudSyncWorker: the one reusable thread of the cloud engine. Each start
// performs one action (a sync batch, a health check or an encrypted backup)
// on a copy of the configuration taken when the run begins, and reports only
// through its signals, which reach the engine on the user-interface thread.
// Owned by CloudSyncEngine; started only from the user-interface thread.

#include "cloud/cloud_sync_config.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace qv {

class DatabaseManager;

enum class CloudAction { Sync, Backup, Health };

// Fixed prefix of the backup key seed. Every installation that is to read
// these backups uses the same value: it is part of the backup format.
inline constexpr const char* kBackupKeySaltPrefix = "QUORVANTEL-EDGE-BACKUP-";
inline constexpr int kSyncBatchSize = 50;

// The Fernet key of a configuration's backups (salt prefix, API key, "-", tenant id as configured).
std::string backup_key_for(const CloudSyncConfig& config);

class CloudSyncWorker : public QThread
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

signals:
    void batch_finished(bool success, int synced_count, const QString& message);
    void backup_finished(bool success, const QString& message);
    void health_checked(bool is_online, const QString& message);
    // The outbox could not be read, or a batch the gateway took could not be
    // marked sent: nothing is reported as sent, and the batch stays pending.
    void outbox_failed(const QString& message);

protected:
    void run() override;

private:
    void _run_sync(const CloudSyncConfig& config);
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
};

} // namespace qv
