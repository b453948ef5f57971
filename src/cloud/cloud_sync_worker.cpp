/*
 * Carries out one gateway action per started thread: a sync of the outbox, a health check or an
 * encrypted database backup. Each run works on its own copy of the configuration and action, and
 * reports through signals. Outbox rows are cut to a batch that fits, posted, compared with the
 * gateway's answer and then marked in the database, attendance events before the administrator
 * trail. A backup copies the database to a snapshot file and encrypts it piece by piece while it
 * uploads. The requests and the snapshot copy share one cancel flag, and the mutex guards the
 * configuration and action that the setters change.
 */
#include "cloud/cloud_sync_worker.h"

#include "cloud/database_snapshot.h"
#include "cloud/fernet.h"
#include "database/db_manager.h"
#include "utils/clock.h"
#include "net/http_client.h"
#include "protocol/envelope.h"
#include "protocol/limits.h"
#include "utils/log.h"
#include "utils/utc_timestamp.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kHealthTimeout{5};
constexpr std::chrono::seconds kSyncTimeout{10};
// Used with timeout_is_idle, unlike the two limits above.
constexpr std::chrono::seconds kBackupTimeout{30};
// The snapshot is read in pieces of this size, so memory use does not grow with the database.
constexpr std::size_t kReadPieceBytes = 64 * 1024;
constexpr int kQuotedCharacters = 100;

// The first characters of outside text, as valid UTF-8.
std::string first_characters(const std::string& text, int count)
{
    // Decoding comes before cutting, so the cut cannot fall inside a UTF-8 sequence. The count is
    // in UTF-16 units, not bytes.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).left(count).toStdString();
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// The headers every gateway request carries. A line break in a credential
// would let it add headers of its own, so such a configuration is refused.
std::vector<std::string> gateway_headers(const CloudSyncConfig& config, const char* content_type)
{
    // The exception ends the action before any request is made. For sync and health run() catches
    // it, for a backup _run_backup does, and each reports it as a failed action.
    if (has_control_characters(config.api_key) || has_control_characters(config.tenant_id))
        throw std::invalid_argument("The API key or tenant id contains a line break or another control character.");
    // libcurl takes a name with nothing after the colon as an order to drop that header, which
    // here turns off its wait for "100 Continue" before a body.
    return {"X-Tenant-ID: " + config.effective_tenant_id(), "Authorization: Bearer " + config.api_key,
            std::string("Content-Type: ") + content_type, "User-Agent: Quorvantel-Edge-Client/2.0",
            "Expect:"};
}

// Other 2xx answers, such as 204, count as failures.
bool accepted(long status) { return status == 200 || status == 201; }

// An outbox row as the contract sends it.
protocol::WireEvent wire_event(const SyncEvent& event)
{
    return {event.id,      event.event_uid,   event.event_type, event.entity_id,
            event.payload, event.retry_count, event.created_at};
}

// Without a transport there is no status to quote, so the client's error text stands in for the
// body. The result is stored with the events as well as shown, hence the short quotation.
std::string failure_text(const HttpResponse& response)
{
    return response.transport_ok
               ? "HTTP " + std::to_string(response.status) + ": " + first_characters(response.body, kQuotedCharacters)
               : "Network offline: " + first_characters(response.error, kQuotedCharacters);
}

} // namespace

namespace {

protocol::SyncBatch sync_batch(const CloudSyncConfig& config, const std::vector<SyncEvent>& events)
{
    protocol::SyncBatch batch;
    // The same effective id goes into the X-Tenant-ID header, so header and body agree even when
    // the fallback is used.
    batch.tenant_id = config.effective_tenant_id();
    batch.client_timestamp = utc_iso_timestamp(now(), true);
    for (const SyncEvent& event : events)
        batch.events.push_back(wire_event(event));
    return batch;
}

// Reads the snapshot in pieces and hands out the token text as libcurl asks for it.
class TokenStream {
public:
    // The token's length is worked out from the plain size before anything is read, because the
    // request states its body size up front. read() later holds the stream to that figure.
    TokenStream(const fs::path& file, const std::string& key, std::uint64_t plain_size)
        : input_(file, std::ios::binary), encryptor_(key, std::uint64_t(now().toSecsSinceEpoch())),
          expected_(FernetEncryptor::token_length(plain_size))
    {
        if (!input_)
            throw std::runtime_error("Cannot read the snapshot file.");
        piece_.resize(kReadPieceBytes);
    }

    std::uint64_t length() const { return expected_; }

    // Hands out at most capacity characters and returns 0 once the token is complete. A call may
    // return less than asked, since it does not join two pieces.
    std::size_t read(char* buffer, std::size_t capacity)
    {
        // One refill may leave nothing to hand out, and a return of 0 would look like the end of
        // the body, so it goes on until there is text or the file is finished.
        while (offset_ == pending_.size() && !finished_)
            refill();
        const std::size_t count = std::min(capacity, pending_.size() - offset_);
        std::copy_n(pending_.data() + offset_, count, buffer);
        offset_ += count;
        produced_ += count;
        // This can be checked only when the last character is handed out. A file that grew or
        // shrank after its size was taken gives a different total, and the exception stops the
        // upload from counting as complete.
        if (finished_ && offset_ == pending_.size() && produced_ != expected_)
            throw std::runtime_error("The snapshot changed while it was being encrypted.");
        return count;
    }

private:
    // Called only when the pending text is used up, so clearing it loses nothing.
    void refill()
    {
        pending_.clear();
        offset_ = 0;
        // A short last read sets the stream's eof and fail bits, which is normal here; only bad()
        // means a real read error.
        input_.read(piece_.data(), std::streamsize(piece_.size()));
        const auto got = static_cast<std::size_t>(input_.gcount());
        if (input_.bad())
            throw std::runtime_error("Reading the snapshot file failed.");
        encryptor_.update(piece_.data(), got, pending_);
        // A short piece marks the end of the file. A file of exactly 128 KiB gives two full
        // pieces, then a third read of 0 bytes that finishes the token.
        if (got < piece_.size()) {
            encryptor_.finish(pending_);
            finished_ = true;
        }
    }

    std::ifstream input_;
    FernetEncryptor encryptor_;
    std::uint64_t expected_;
    std::uint64_t produced_ = 0;
    std::vector<char> piece_;
    std::string pending_;
    std::size_t offset_ = 0;
    bool finished_ = false;
};

} // namespace

// Sorts the sent ids into delivered, refused and unsettled by what the answer says of each. It
// touches no database; the callers do the marking. An answer that cannot be read as a contract
// answer settles the batch as a whole, one way or the other.
SettledBatch settle_batch(const std::string& answer, const std::vector<std::int64_t>& sent)
{
    SettledBatch settled;
    const std::optional<protocol::SyncAnswer> read = protocol::parse_sync_answer(answer);
    if (!read) {
        if (protocol::speaks_contract(answer)) {
            settled.names_nothing = true; // it says it speaks the contract, yet names nothing: nothing arrived
            settled.unsettled = sent;
        } else {
            settled.legacy = true; // an older gateway: an accepted answer covers the whole batch
            settled.delivered = sent;
        }
        return settled;
    }
    const auto named = [](const auto& list, std::int64_t id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    };
    // The loop goes over the sent ids, so an id the gateway names but was not sent is ignored. An
    // id listed as both accepted and refused counts as delivered, because acceptance is tested
    // first.
    for (const std::int64_t id : sent) {
        const auto refused = std::find_if(read->refused.begin(), read->refused.end(),
                                          [id](const protocol::RefusedEvent& event) { return event.id == id; });
        if (named(read->accepted_ids, id))
            settled.delivered.push_back(id);
        else if (refused != read->refused.end())
            settled.refused.push_back({id, {}, refused->reason.empty() ? "no reason given" : refused->reason, {}});
        else
            settled.unsettled.push_back(id);
    }
    return settled;
}

// Takes events from the front, in order, until the next would pass the batch limit. Oversized ones
// go to too_large and use none of the room. Events after the stopping point are in neither list,
// so the caller leaves them pending.
std::vector<SyncEvent> fit_to_batch(std::vector<SyncEvent> events, std::vector<RefusedSyncEvent>& too_large)
{
    std::vector<SyncEvent> batch;
    // Counted from the start: events of 3000 and 2000 bytes bring the total to 6024.
    std::size_t bytes = 1024; // the envelope around the events
    for (SyncEvent& event : events) {
        const std::size_t size = protocol::wire_size(wire_event(event));
        if (size > protocol::kMaxEventBytes) {
            too_large.push_back({event.id, event.event_type,
                                 "The event is larger than a gateway accepts (" + std::to_string(size) + " bytes).",
                                 event.created_at});
            // Going on instead of stopping keeps one oversized event from blocking those behind
            // it.
            continue;
        }
        if (bytes + size > protocol::kMaxBatchBytes)
            break; // the rest go in the next batch, in order
        bytes += size;
        batch.push_back(std::move(event));
    }
    return batch;
}

std::string backup_key_for(const CloudSyncConfig& config)
{
    // The same API key and tenant id give the same key each time, and a change of either gives
    // another, so reading an older backup takes the values it was made with. The tenant id goes in
    // as stored, without the fallback.
    return fernet_key_from_seed(std::string(kBackupKeySaltPrefix) + config.api_key + "-" + config.tenant_id);
}

CloudSyncWorker::CloudSyncWorker(DatabaseManager& db, CloudSyncConfig config, QObject* parent)
    : QObject(parent), db_(db), config_(std::move(config))
{
    setObjectName("CloudSyncWorker");
}

CloudSyncWorker::~CloudSyncWorker()
{
    // The run uses this worker, so it is joined, not left behind; the
    // cancel ends a transfer or a snapshot within about a second.
    request_cancel();
    thread_.join();
}

// Does nothing while a run is in progress, so a second request is dropped rather than queued.
void CloudSyncWorker::start()
{
    if (isRunning())
        return;
    thread_.join(); // a run that has ended: at once
    thread_ = GuardedThread("CloudSyncWorker", [this](const std::atomic<bool>&) {
        run();
        emit finished();
    }, [this](const std::string&) { emit finished(); });
}

// A thread that has ended but is not yet joined counts as not running, which is why start() joins
// before it replaces the thread.
bool CloudSyncWorker::isRunning() const { return thread_.running() && !thread_.finished(); }

// Returns false at the time-out and leaves the run going; true means it has ended and been joined.
bool CloudSyncWorker::wait(int timeout_ms)
{
    if (!thread_.wait_until_finished(std::chrono::milliseconds(timeout_ms)))
        return false;
    thread_.join();
    return true;
}

// Takes effect at the next run, as a run in progress has already taken its copy.
void CloudSyncWorker::set_action(CloudAction action)
{
    std::lock_guard lock(mutex_);
    action_ = action;
}

void CloudSyncWorker::set_config(const CloudSyncConfig& config)
{
    std::lock_guard lock(mutex_);
    config_ = config;
}

void CloudSyncWorker::run()
{
    CloudSyncConfig config;
    CloudAction action;
    {
        // The lock is held only for the copy, so the setters never wait for a transfer to end.
        std::lock_guard lock(mutex_);
        config = config_;
        action = action_;
    }
    cancel_ = false;
    try {
        switch (action) {
        case CloudAction::Sync:
            _run_sync(config);
            break;
        case CloudAction::Health:
            _run_health(config);
            break;
        case CloudAction::Backup:
            _run_backup(config);
            break;
        }
    } catch (const std::exception& error) {
        // Only sync and health get here: the backup reports its own errors.
        log_line("CloudSyncWorker", std::string("Run failed: ") + error.what());
        // The failure goes out on the signal that belongs to the action, so whoever waits for that
        // result still gets one.
        if (action == CloudAction::Health)
            emit health_checked(false, "Connection failed: " + q(error.what()));
        else
            emit batch_finished(false, 0, "Sync error: " + q(error.what()));
    }
}

// Sends one batch of attendance events, then the trail. What is left over waits for another run.
// The early returns differ in their signal: outbox_failed for trouble with the local database,
// batch_finished(false) for trouble with the gateway.
void CloudSyncWorker::_run_sync(const CloudSyncConfig& config)
{
    const auto pending = db_.get_pending_sync_events(int(protocol::kMaxEventsPerBatch), protocol::SyncPath::Attendance);
    if (!pending) {
        emit outbox_failed("The local outbox could not be read.");
        return;
    }
    std::vector<RefusedSyncEvent> too_large;
    const std::vector<SyncEvent> events = fit_to_batch(*pending, too_large);
    if (!too_large.empty()) {
        log_line("CloudSyncWorker", std::to_string(too_large.size()) + " event(s) too large to send, kept as refused");
        // Done before anything is sent: an oversized event still pending would be fetched again at
        // each run and take up a place in the batch.
        if (!db_.mark_sync_events_refused(too_large)) {
            emit outbox_failed("The local outbox could not keep an event too large to send.");
            return;
        }
    }
    if (events.empty()) {
        // The trail has its own rows and goes out even when no attendance event waits. With
        // nothing to report about events, the health check then tells whether the gateway answers.
        _run_trail(config);
        if (too_large.empty())
            _run_health(config);
        else
            emit batch_finished(true, int(too_large.size()),
                                QString("%1 event(s) too large to send were set apart.").arg(too_large.size()));
        return;
    }
    std::vector<std::int64_t> ids;
    for (const SyncEvent& event : events)
        ids.push_back(event.id);

    const HttpResponse response = _post_batch(config, protocol::SyncPath::Attendance, events);
    if (!response.transport_ok || !accepted(response.status)) {
        const std::string error = failure_text(response);
        // The whole batch counts as failed here, without looking at the body for single events.
        db_.mark_sync_events_failed(ids, error);
        emit batch_finished(false, 0, q(error));
        return;
    }
    const SettledBatch settled = settle_batch(response.body, ids);
    if (settled.legacy) {
        // Static, so the notice is logged once per process and not once per worker or batch.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            log_line("CloudSyncWorker", "The gateway's answer names no accepted events: each accepted batch "
                                        "counts as delivered whole");
    }
    // The gateway claims to speak the contract, so its silence is not read as consent, as it is
    // for a legacy answer.
    if (settled.names_nothing) {
        const std::string error = "The gateway's answer names no accepted events: nothing counts as delivered.";
        db_.mark_sync_events_failed(ids, error);
        emit batch_finished(false, 0, q(error));
        return;
    }
    // Sent but named nowhere: they stay pending and count a retry, as after a refused batch.
    db_.mark_sync_events_failed(settled.unsettled, "Not among the events the gateway accepted.");
    if (!settled.refused.empty()) {
        log_line("CloudSyncWorker", "The gateway refused " + std::to_string(settled.refused.size()) +
                                        " event(s), kept apart: " + settled.refused.front().reason);
        if (!db_.mark_sync_events_refused(settled.refused)) {
            emit outbox_failed("The gateway refused events, but the local outbox could not set them apart.");
            return;
        }
    }
    const int count = static_cast<int>(settled.delivered.size());
    // The refused and unsettled events are already marked at this point, so a failure here leaves
    // only the delivered ones open.
    if (!settled.delivered.empty() && !db_.mark_sync_events_completed(settled.delivered)) {
        // They stay pending and go again at the next run; their identities let the gateway tell a repeat.
        emit outbox_failed(QString("The gateway took %1 events, but the local outbox could not mark them sent.")
                               .arg(count));
        return;
    }
    _run_trail(config);
    QString message = QString("Replicated %1 attendance events to cloud.").arg(count);
    // Suppose 10 events are fetched and 1 is too large; of the 9 sent, 6 are accepted, 2 refused
    // and 1 not named. The message then says 6 replicated and 3 refused, and the signal carries 9,
    // the number that need no further sending.
    const std::size_t refused = settled.refused.size() + too_large.size();
    if (refused > 0)
        message += QString(" %1 refused, kept apart.").arg(refused);
    emit batch_finished(true, count + int(refused), message);
}

// Runs after the attendance events and emits no signal of its own: its outcome shows only in the
// outbox marks and the log, so trouble with the trail does not turn a good attendance sync into a
// failed one.
void CloudSyncWorker::_run_trail(const CloudSyncConfig& config)
{
    const auto trail = db_.get_pending_sync_events(int(protocol::kMaxEventsPerBatch), protocol::SyncPath::Audit);
    if (!trail || trail->empty())
        return; // an unreadable outbox was reported by the attendance pass already
    std::vector<RefusedSyncEvent> too_large;
    const std::vector<SyncEvent> events = fit_to_batch(*trail, too_large);
    db_.mark_sync_events_refused(too_large);
    if (events.empty())
        return;
    std::vector<std::int64_t> ids;
    for (const SyncEvent& event : events)
        ids.push_back(event.id);
    const HttpResponse response = _post_batch(config, protocol::SyncPath::Audit, events);
    if (response.transport_ok && response.status == 404) {
        // A gateway without the trail's path: the trail waits here, attendance goes on.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            log_line("CloudSyncWorker", "The gateway has no path for the administrator trail: it stays pending here");
        // Returning before any marking keeps the retry counts as they are, unlike the other
        // failures below.
        return;
    }
    if (!response.transport_ok || !accepted(response.status)) {
        db_.mark_sync_events_failed(ids, failure_text(response));
        return;
    }
    const SettledBatch settled = settle_batch(response.body, ids);
    // Stricter than the attendance pass: an answer that names no entries proves nothing about the
    // trail, so a legacy answer leaves it pending too.
    if (settled.names_nothing || settled.legacy) {
        db_.mark_sync_events_failed(ids, "The gateway's answer names no accepted trail entries.");
        return;
    }
    db_.mark_sync_events_failed(settled.unsettled, "Not among the events the gateway accepted.");
    db_.mark_sync_events_refused(settled.refused);
    if (!settled.delivered.empty() && !db_.mark_sync_events_completed(settled.delivered))
        log_line("CloudSyncWorker", "The gateway took the administrator trail, but the local outbox could not mark it "
                                    "sent: it goes again");
}

// Shared by both passes; the path alone decides where the batch goes. It returns the response
// unjudged, because the callers treat a 404 differently.
HttpResponse CloudSyncWorker::_post_batch(const CloudSyncConfig& config, protocol::SyncPath path,
                                          const std::vector<SyncEvent>& events)
{
    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = config.base_url() + std::string(protocol::path_suffix(path));
    request.headers = gateway_headers(config, "application/json");
    // Payloads were stored as valid UTF-8; a damaged one is sent with replacement characters.
    request.body = protocol::to_json(sync_batch(config, events))
                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.timeout = kSyncTimeout;
    // The request holds a pointer to the worker's own flag, so the worker must outlive the
    // transfer; the destructor's join sees to that.
    request.cancel = &cancel_;
    return perform_http(request);
}

void CloudSyncWorker::_run_health(const CloudSyncConfig& config)
{
    HttpRequest request;
    request.url = config.base_url() + "/tenant/health";
    request.headers = gateway_headers(config, "application/json");
    request.timeout = kHealthTimeout;
    request.cancel = &cancel_;
    const HttpResponse response = perform_http(request);
    if (!response.transport_ok) {
        emit health_checked(false, "Connection failed: " + q(response.error));
        return;
    }
    // Only 200 will do here, not the 201 that accepted() also allows.
    if (response.status != 200) {
        emit health_checked(false, QString("Server responded with status %1").arg(response.status));
        return;
    }
    // With exceptions switched off, bad JSON comes back as a discarded value, tested on the next
    // line. A body that reached the size limit is refused there even if it parses.
    const auto body = nlohmann::json::parse(response.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || response.body.size() >= kMaxResponseBytes) {
        emit health_checked(false, "Connection failed: the gateway's answer is not a JSON object");
        return;
    }
    // Stays "OK" when the answer has no server_time. A value that is not a string is shown as its
    // JSON text, so the number 17 appears as 17.
    std::string server_time = "OK";
    if (const auto found = body.find("server_time"); found != body.end())
        server_time = found->is_string() ? found->get<std::string>()
                                         : found->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    emit health_checked(true, "Cloud Gateway connected (" + q(server_time) + ")");
}

// Catches its own exceptions, so that the snapshot file is removed on failure too and the error
// goes out as backup_finished.
void CloudSyncWorker::_run_backup(const CloudSyncConfig& config)
{
    const fs::path database = db_.db_path();
    if (!fs::exists(database)) {
        emit backup_finished(false, "Local database file not found.");
        return;
    }
    // One stamp names both the local snapshot and the upload, so the two can be matched.
    const std::string stamp = now().toString("yyyyMMdd_HHmmss").toStdString();
    const fs::path snapshot = snapshots_folder_for(database) / ("snap_" + stamp + ".db");
    try {
        fs::create_directories(snapshot.parent_path());
        // The stamp counts whole seconds, so a file of the same name may be left from an earlier
        // attempt.
        remove_snapshot_file(snapshot);
        copy_database_snapshot(database, snapshot, cancel_);
        long status = 0;
        const std::uint64_t token_bytes = _upload_snapshot(config, snapshot, "quorvantel_" + stamp + ".enc", status);
        // Removed before the status is looked at, so the unencrypted copy goes whether the gateway
        // took the upload or not.
        remove_snapshot_file(snapshot);
        if (!accepted(status)) {
            emit backup_finished(false, QString("Upload rejected by cloud (HTTP %1).").arg(status));
            return;
        }
        // Written only after an accepted upload; a failed attempt leaves the previous time in
        // place.
        db_.set_setting(setting::kCloudLastBackupAt.name, utc_iso_timestamp(now()));
        // The size is that of the encrypted token, not of the database, in whole KB: 1,400,000
        // bytes show as 1367.
        emit backup_finished(true, QString("Cloud snapshot uploaded (%1 KB).").arg(token_bytes / 1024));
    } catch (const std::exception& error) {
        remove_snapshot_file(snapshot);
        log_line("CloudSyncWorker", std::string("Backup failed: ") + error.what());
        emit backup_finished(false, "Backup error: " + q(error.what()));
    }
}

// A transport failure is thrown, while an HTTP refusal comes back through status, so the caller
// can word the two differently. The return value is the token's length.
std::uint64_t CloudSyncWorker::_upload_snapshot(const CloudSyncConfig& config, const fs::path& snapshot,
                                                const std::string& snapshot_name, long& status)
{
    TokenStream token(snapshot, backup_key_for(config), fs::file_size(snapshot));
    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = config.base_url() + "/sync/backup";
    request.headers = gateway_headers(config, "application/octet-stream");
    request.headers.push_back("X-Snapshot-Name: " + snapshot_name);
    // The reader refers to the local token, which is good because perform_http returns its
    // response before token goes out of scope.
    request.body_reader = [&token](char* buffer, std::size_t capacity) { return token.read(buffer, capacity); };
    request.body_size = token.length();
    request.timeout = kBackupTimeout;
    // A database can be of any size, so the 30 seconds are set as a limit on idling rather than on
    // the whole upload.
    request.timeout_is_idle = true;
    request.cancel = &cancel_;
    const HttpResponse response = perform_http(request);
    if (!response.transport_ok)
        throw std::runtime_error(response.error);
    status = response.status;
    return token.length();
}

} // namespace qv
