/*
 * Decides when the cloud worker runs and turns its results into status, log and idle signals.
 * Timers and callers reach sync_now or _start_backup, which check the configuration, set the
 * worker's action and start it; the worker's signals come back to the handlers, and
 * _on_worker_finished closes each run. One worker serves both jobs, so a request made while it
 * runs is dropped, not queued. The configuration in use is a copy of the stored settings, renewed
 * by apply_stored_config. After stop nothing starts again.
 */
#include "cloud/sync_engine.h"

#include "cloud/cloud_sync_worker.h"
#include "cloud/database_snapshot.h"
#include "database/db_manager.h"
#include "protocol/limits.h"
#include "settings/setting_values.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/utc_timestamp.h"

#include <memory>
#include <optional>
#include <mutex>

namespace qv {

namespace {

const QString kUnsafeEndpoint = QStringLiteral(
    "The cloud endpoint must be an https:// address (http:// only to this machine) without a user name or "
    "password. Nothing was sent.");
const QString kNotConfigured = QStringLiteral(
    "Cloud sync needs the gateway's address and this site's API key: fill them in and save. Nothing was sent.");

constexpr int kStopWaitMs = 10000;
// A run's thread is past its last signal when the engine hears of its end.
constexpr int kFinishingWaitMs = 2000;

// The pending figure for the log; -1 means the outbox could not be counted.
QString pending_text(int pending) { return pending < 0 ? QStringLiteral("unknown") : QString::number(pending); }

std::mutex g_instance_mutex;
std::unique_ptr<CloudSyncEngine> g_instance;

// Snapshots a crash left behind hold the plain database: they go at start.
void remove_leftover_snapshots(const std::filesystem::path& folder)
{
    std::error_code ec;
    // A missing folder sets ec and the loop does not run; an error while advancing ends it.
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("snap_", 0) == 0) {
            log_line("CloudSync", "Removing leftover snapshot " + name);
            remove_snapshot_file(it->path());
        }
    }
}

// Empty or malformed text gives an invalid QDateTime, which callers must test for.
QDateTime parse_stamp(const std::string& text)
{
    return QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
}

} // namespace

CloudSyncEngine::CloudSyncEngine(DatabaseManager& db, Options options, QObject* parent)
    : QObject(parent), db_(db), config_(CloudSyncConfig::load(db)),
      last_sync_time_(QString::fromStdString(read_text(db, setting::kCloudLastSyncedAt))),
      last_backup_time_(QString::fromStdString(read_text(db, setting::kCloudLastBackupAt))),
      worker_(new CloudSyncWorker(db, config_, this))
{
    // The worker emits from its run's thread while the engine lives in another, so Qt queues these
    // calls and the handlers run in the engine's thread, in the order of emission.
    connect(worker_, &CloudSyncWorker::batch_finished, this, &CloudSyncEngine::_on_batch_finished);
    connect(worker_, &CloudSyncWorker::health_checked, this, &CloudSyncEngine::_on_health_checked);
    connect(worker_, &CloudSyncWorker::outbox_failed, this, &CloudSyncEngine::_on_outbox_failed);
    connect(worker_, &CloudSyncWorker::backup_finished, this, &CloudSyncEngine::_on_backup_finished);
    connect(worker_, &CloudSyncWorker::finished, this, &CloudSyncEngine::_on_worker_finished);
    connect(&sync_timer_, &QTimer::timeout, this, &CloudSyncEngine::sync_now);
    connect(&backup_timer_, &QTimer::timeout, this, &CloudSyncEngine::check_automatic_backup);
    // Done before either timer can start a run, so no snapshot of this engine's own is in use yet.
    remove_leftover_snapshots(snapshots_folder_for(db.db_path()));
    _restart_sync_timer();
    _ensure_backup_anchor();
    backup_timer_.start(options.backup_check_interval_ms);
}

CloudSyncEngine::~CloudSyncEngine() { stop(); }

// The first call creates the engine and fixes its database; later calls ignore db. The reference
// holds until shutdown_instance.
CloudSyncEngine& CloudSyncEngine::instance(DatabaseManager& db)
{
    std::lock_guard lock(g_instance_mutex);
    if (!g_instance)
        g_instance = std::make_unique<CloudSyncEngine>(db);
    return *g_instance;
}

void CloudSyncEngine::shutdown_instance()
{
    std::unique_ptr<CloudSyncEngine> engine;
    {
        std::lock_guard lock(g_instance_mutex);
        // Taken out under the lock but stopped outside it, because stop can wait ten seconds and
        // the mutex is not recursive. An instance call from then on builds a new engine.
        engine = std::move(g_instance);
    }
    if (engine)
        engine->stop();
}

bool CloudSyncEngine::is_busy() const { return worker_->isRunning(); }

int CloudSyncEngine::_pending_count()
{
    const std::optional<SyncQueueStats> stats = db_.get_sync_queue_stats();
    return stats ? static_cast<int>(stats->pending) : -1;
}

void CloudSyncEngine::_restart_sync_timer()
{
    sync_timer_.stop();
    // Unless all of this holds the timer stays stopped. An interval of 300 seconds becomes 300000
    // ms, counted afresh from each restart.
    if (!stopped_ && config_.enabled && config_.configured() && config_.sync_interval_seconds > 0)
        sync_timer_.start(config_.sync_interval_seconds * 1000);
}

void CloudSyncEngine::save_config(bool enabled, const QString& endpoint_url, const QString& tenant_id,
                                  const QString& api_key, int sync_interval_sec, bool auto_backup)
{
    store_config(enabled, endpoint_url, tenant_id, api_key, sync_interval_sec, auto_backup);
    apply_stored_config();
}

// Only writes the settings; the engine and its worker go on with the old configuration until
// apply_stored_config.
void CloudSyncEngine::store_config(bool enabled, const QString& endpoint_url, const QString& tenant_id,
                                   const QString& api_key, int sync_interval_sec, bool auto_backup)
{
    db_.set_setting(setting::kCloudSyncEnabled.name, flag_text(enabled));
    db_.set_setting(setting::kCloudEndpointUrl.name, endpoint_url.trimmed().toStdString());
    db_.set_setting(setting::kCloudTenantId.name, tenant_id.trimmed().toStdString());
    db_.set_setting(setting::kCloudApiKey.name, api_key.trimmed().toStdString());
    db_.set_setting(setting::kCloudSyncIntervalSec.name,
                    number_text(setting::kCloudSyncIntervalSec, normalised_sync_interval(sync_interval_sec)));
    db_.set_setting(setting::kCloudAutoBackup.name, flag_text(auto_backup));
}

void CloudSyncEngine::apply_stored_config()
{
    // Read back from the database rather than passed in, so the engine works with the values as
    // stored, the normalised interval included.
    config_ = CloudSyncConfig::load(db_);
    worker_->set_config(config_);
    _restart_sync_timer();
    _ensure_backup_anchor();
    emit log_emitted("Cloud settings updated. Target: " +
                     QString::fromStdString(masked_cloud_endpoint(config_.endpoint_url)));
    // If a run is in progress this returns at once, and the new settings first serve the next run.
    sync_now();
}

void CloudSyncEngine::sync_now()
{
    if (stopped_)
        return;
    // What is missing first: switching sync on alone would not help.
    if (!config_.configured()) {
        emit sync_status_updated(CloudStatus::NotConfigured, _pending_count(), kNotConfigured);
        return;
    }
    if (!config_.enabled) {
        emit sync_status_updated(CloudStatus::Disabled, _pending_count(), "Cloud synchronization is disabled.");
        return;
    }
    // No signal here: the run in progress reports its own result.
    if (worker_->isRunning())
        return;
    if (!is_safe_cloud_endpoint(config_.endpoint_url)) {
        // Refused before any request: the key never leaves in clear. No run starts, so the engine is idle at once.
        current_status_ = CloudStatus::Failed;
        const int pending = _pending_count();
        emit log_emitted(QString("[SYNC FAILED] %1 (Pending: %2)").arg(kUnsafeEndpoint).arg(pending));
        emit sync_status_updated(CloudStatus::Failed, pending, kUnsafeEndpoint);
        emit idle();
        return;
    }
    emit sync_status_updated(CloudStatus::Syncing, _pending_count(), "Synchronizing attendance queue with cloud...");
    worker_->set_action(CloudAction::Sync);
    // The action must be set first, since start runs whichever action is set.
    worker_->start();
}

void CloudSyncEngine::upload_backup_now() { _start_backup(false); }

// Returns true only if a run was started. A stopped engine or a busy worker gives false without a
// signal; a refused configuration is also reported, on the signal that matches the kind of backup.
bool CloudSyncEngine::_start_backup(bool automatic)
{
    if (stopped_ || worker_->isRunning())
        return false;
    const QString refusal = !config_.configured() ? kNotConfigured
                            : !is_safe_cloud_endpoint(config_.endpoint_url) ? kUnsafeEndpoint
                                                                            : QString();
    if (!refusal.isEmpty()) {
        // Neither the key nor the database goes to a host not configured, or one that could read them in transit.
        emit log_emitted("[BACKUP FAILED] " + refusal);
        if (automatic)
            emit automatic_backup_finished(false, refusal);
        else
            emit backup_status_updated(false, refusal);
        emit idle();
        return false;
    }
    // Kept until _on_backup_finished, which picks the signal by it. No second backup can overwrite
    // it meanwhile, as a busy worker was ruled out above.
    backup_is_automatic_ = automatic;
    emit log_emitted(automatic ? "Scheduled backup: creating atomic snapshot and AES-256 encrypted cloud backup..."
                               : "Creating atomic snapshot and AES-256 encrypted cloud backup...");
    worker_->set_action(CloudAction::Backup);
    worker_->start();
    return true;
}

void CloudSyncEngine::_ensure_backup_anchor()
{
    // With no anchor stored, the interval counts from now, so turning automatic backups on does
    // not start one at once. An existing anchor is kept, or each save would put the backup off.
    if (config_.automatic_backups() && read_text(db_, setting::kCloudBackupAnchorAt).empty())
        db_.set_setting(setting::kCloudBackupAnchorAt.name, utc_iso_timestamp(now()));
}

QDateTime CloudSyncEngine::next_automatic_backup() const
{
    if (!config_.automatic_backups())
        return {};
    const QDateTime last_backup = parse_stamp(last_backup_time_.toStdString());
    const QDateTime anchor = parse_stamp(read_text(db_, setting::kCloudBackupAnchorAt));
    // The later of last backup and anchor counts. With an anchor at 10:00, a manual backup at
    // 12:00 and 24 hours between backups, the next is due at 12:00 the day after. If neither can
    // be read, the result lies a full interval ahead of now.
    QDateTime from = last_backup.isValid() && (!anchor.isValid() || last_backup > anchor) ? last_backup : anchor;
    if (!from.isValid())
        from = now();
    return from.addSecs(qint64(config_.backup_interval_hours) * 3600);
}

void CloudSyncEngine::check_automatic_backup()
{
    const QDateTime due = next_automatic_backup();
    if (stopped_ || !due.isValid() || now() < due || worker_->isRunning())
        return; // a busy worker skips this look; the next one tries again
    // The anchor moves before the outcome is known, so a failed or refused backup is tried again
    // after a whole interval, not at every check. A busy worker returned above and leaves the
    // anchor alone.
    db_.set_setting(setting::kCloudBackupAnchorAt.name, utc_iso_timestamp(now()));
    _start_backup(true);
}

void CloudSyncEngine::_on_batch_finished(bool success, int synced_count, const QString& message)
{
    const std::optional<SyncQueueStats> stats = db_.get_sync_queue_stats();
    const int pending = stats ? static_cast<int>(stats->pending) : -1;
    if (success) {
        current_status_ = CloudStatus::Synced;
        if (stats)
            last_sync_time_ = QString::fromStdString(stats->last_synced_at);
        // Both values go in with one arg call, so a "%2" inside the message is not taken for a
        // placeholder.
        emit log_emitted(QString("[SYNC SUCCESS] %1 (Pending: %2)").arg(message, pending_text(pending)));
        emit sync_status_updated(CloudStatus::Synced, pending, message);
        // A backlog (the gateway was away) drains batch after batch, not one per timer period.
        drain_follow_up_ = synced_count >= int(protocol::kMaxEventsPerBatch) && pending > 0;
        return;
    }
    // The follow-up flag is still false from the end of the last run, so an unreachable gateway is
    // not tried again at once.
    current_status_ = CloudStatus::Offline;
    emit log_emitted(QString("[SYNC BUFFERED] %1 (Pending: %2)").arg(message, pending_text(pending)));
    emit sync_status_updated(CloudStatus::Offline, pending,
                             QString("Offline buffer active: %1 records queued.").arg(pending_text(pending)));
}

void CloudSyncEngine::_on_outbox_failed(const QString& message)
{
    // No follow-up run: the next try waits for the timer (or the operator).
    current_status_ = CloudStatus::Failed;
    const int pending = _pending_count();
    emit log_emitted(QString("[SYNC FAILED] %1 (Pending: %2)").arg(message, pending_text(pending)));
    emit sync_status_updated(CloudStatus::Failed, pending, message);
}

void CloudSyncEngine::_on_health_checked(bool is_online, const QString& /*message*/)
{
    current_status_ = is_online ? CloudStatus::Synced : CloudStatus::Offline;
    emit sync_status_updated(current_status_, _pending_count(),
                             is_online ? "Cloud Gateway connected and up to date."
                                       : "Gateway offline. Local events buffered safely.");
}

void CloudSyncEngine::_on_backup_finished(bool success, const QString& message)
{
    // A failure keeps the old time, from which next_automatic_backup counts.
    if (success)
        last_backup_time_ = QString::fromStdString(read_text(db_, setting::kCloudLastBackupAt));
    emit log_emitted((success ? "[BACKUP SUCCESS] " : "[BACKUP FAILED] ") + message);
    if (backup_is_automatic_)
        emit automatic_backup_finished(success, message);
    else
        emit backup_status_updated(success, message);
}

void CloudSyncEngine::_on_worker_finished()
{
    // The thread may still be ending when its signal arrives; without this wait, sync_now could
    // find the worker busy and drop the follow-up.
    worker_->wait(kFinishingWaitMs);
    const bool follow_up = drain_follow_up_ && !stopped_ && config_.enabled;
    // Cleared before sync_now, so each follow-up has to be earned by another full batch.
    drain_follow_up_ = false;
    if (follow_up) {
        sync_now();
        // Idle is held back while a backlog drains: two and a half batches, all settled, take
        // three runs and give one idle signal.
        if (worker_->isRunning())
            return;
    }
    emit idle();
}

void CloudSyncEngine::stop()
{
    if (stopped_)
        return;
    // Set before the wait, so worker signals still queued can update the status but start no new
    // run. A second call, such as the destructor's after shutdown_instance, returns at the check
    // above.
    stopped_ = true;
    sync_timer_.stop();
    backup_timer_.stop();
    worker_->request_cancel();
    if (!worker_->wait(kStopWaitMs))
        log_line("CloudSync", "The cloud worker is still finishing its run after the stop request");
}

} // namespace qv
