#pragma once
// CloudSyncEngine: the process-wide coordinator of cloud replication. It
// drains the attendance outbox to the gateway in batches on a timer, uploads
// encrypted database snapshots on request and on the automatic backup
// schedule, and reports through its signals. Lives on the user-interface
// thread; all network and snapshot work runs on its one CloudSyncWorker, and
// at most one run is in progress at a time.
//
// The program creates it at start-up through instance(db) and ends it with
// shutdown_instance() before the database facade goes; tests construct their
// own engines.

#include "cloud/cloud_status.h"
#include "cloud/cloud_sync_config.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

namespace qv {

class CloudSyncWorker;
class DatabaseManager;

class CloudSyncEngine : public QObject
{
    Q_OBJECT

public:
    struct Options {
        // How often the automatic backup schedule is looked at.
        int backup_check_interval_ms = 60 * 1000;
    };

    CloudSyncEngine(DatabaseManager& db, Options options, QObject* parent = nullptr);
    explicit CloudSyncEngine(DatabaseManager& db, QObject* parent = nullptr) : CloudSyncEngine(db, Options{}, parent) {}
    ~CloudSyncEngine() override;

    // The process-wide engine, created on the first call with that database.
    static CloudSyncEngine& instance(DatabaseManager& db);
    // Stops and destroys the process-wide engine (start-up code, at exit).
    static void shutdown_instance();

    const CloudSyncConfig& config() const { return config_; }
    // Offline until a result says otherwise, then Synced, Offline or Failed.
    CloudStatus current_status() const { return current_status_; }
    const QString& last_sync_time() const { return last_sync_time_; }
    const QString& last_backup_time() const { return last_backup_time_; }
    // True while a run is in progress.
    bool is_busy() const;
    // When the next automatic backup is due; invalid when automatic backups are off.
    QDateTime next_automatic_backup() const;

    // Stores new preferences, then uses them and syncs at once.
    void save_config(bool enabled, const QString& endpoint_url, const QString& tenant_id, const QString& api_key,
                     int sync_interval_sec, bool auto_backup);
    // Only writes the preferences: a caller inside a transaction calls apply_stored_config() after its commit,
    // so preferences that were rolled back never reach the running engine.
    void store_config(bool enabled, const QString& endpoint_url, const QString& tenant_id, const QString& api_key,
                      int sync_interval_sec, bool auto_backup);
    // Reads the stored preferences and uses them, then syncs at once.
    void apply_stored_config();
    // Starts a sync run unless sync is disabled or a run is in progress.
    void sync_now();
    // Starts a backup run unless a run is in progress (the request is then dropped).
    void upload_backup_now();
    // Starts the automatic backup when it is due and nothing else runs.
    void check_automatic_backup();

    // Cancels a run in progress, waits for it (bounded) and starts no more.
    void stop();

signals:
    // pending_count is -1 when the outbox cannot be read.
    void sync_status_updated(qv::CloudStatus status, int pending_count, const QString& message);
    // The outcome of a backup the operator asked for.
    void backup_status_updated(bool success, const QString& message);
    // The outcome of a scheduled backup (nobody is waiting at the screen for it).
    void automatic_backup_finished(bool success, const QString& message);
    void log_emitted(const QString& text);
    // A run ended and no follow-up run was started.
    void idle();

private:
    void _on_batch_finished(bool success, int synced_count, const QString& message);
    void _on_health_checked(bool is_online, const QString& message);
    void _on_outbox_failed(const QString& message);
    void _on_backup_finished(bool success, const QString& message);
    void _on_worker_finished();
    void _restart_sync_timer();
    void _ensure_backup_anchor();
    bool _start_backup(bool automatic);
    int _pending_count();

    DatabaseManager& db_;
    CloudSyncConfig config_;
    CloudStatus current_status_ = CloudStatus::Offline;
    QString last_sync_time_;
    QString last_backup_time_;
    CloudSyncWorker* worker_; // child
    QTimer sync_timer_;
    QTimer backup_timer_;
    bool backup_is_automatic_ = false;
    bool drain_follow_up_ = false; // a full batch went through and more are waiting
    bool stopped_ = false;
};

} // namespace qv
