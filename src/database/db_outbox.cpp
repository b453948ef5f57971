// The sync outbox: a durable, ordered queue of attendance events that the
// cloud engine sends in batches. None of these operations ever throws (an
// outbox failure must not cost an attendance event); each tells its caller
// when it failed, so a failure is never taken for an empty or marked batch.

#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "database/outbox_insert.h"

#include "protocol/event_types.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/utc_timestamp.h"

#include <QUuid>

namespace qv {

namespace {

// Keeps attendance and audit events in cloud_sync_queue and moves them between states. An event
// starts as pending and becomes synced or refused; a failed send leaves it pending with a higher
// retry count, and a resend makes refused events pending again. Fetching takes pending rows in id
// order, so an event that returns to the queue regains its old place. The DatabaseManager methods
// catch exceptions, log them and report failure through their return value, while
// insert_sync_event lets them reach its caller.
constexpr std::size_t kMaxErrorCharacters = 250;

// The first max_chars characters (code points) of UTF-8 text.
std::string utf8_prefix(const std::string& text, std::size_t max_chars)
{
    // Continuation bytes have the form 10xxxxxx and are not counted, so the cut falls just before
    // a lead byte. With a limit of 2, "aéb" passes a and é, then stops at b and returns the first
    // three bytes. Text within the limit comes back whole.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80 && chars++ == max_chars)
            return text.substr(0, i);
    }
    return text;
}

// Ids travel as one bound JSON array, so a batch is marked by one statement.
std::string ids_json(const std::vector<std::int64_t>& ids) { return nlohmann::json(ids).dump(); }

} // namespace

std::string new_event_uid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

// Works on the connection it is given, so the event joins any transaction the caller has open
// there and commits or rolls back with it. Errors are thrown, so the caller can abandon that
// transaction.
std::int64_t insert_sync_event(sqlite3* db, protocol::EventType event_type, std::int64_t entity_id,
                               const nlohmann::ordered_json& payload)
{
    // Compact, with non-ASCII written as escapes; invalid UTF-8 becomes U+FFFD instead of failing.
    const std::string text = payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    // Columns not named here, such as retry_count and created_at, take the table's defaults.
    Statement statement(db, "INSERT INTO cloud_sync_queue (event_type, entity_id, payload, status, event_uid) "
                            "VALUES (?, ?, ?, 'pending', ?)");
    statement.bind_all(std::string(protocol::event_type_name(event_type)), entity_id, text, new_event_uid()).run();
    return sqlite3_last_insert_rowid(db);
}

// Returns the new row's id, or -1 after logging a failure. An unknown event type takes the same
// path, so no row is written for it.
std::int64_t DatabaseManager::enqueue_sync_event(const std::string& event_type, std::int64_t entity_id,
                                                 const nlohmann::ordered_json& payload)
{
    try {
        const auto type = protocol::event_type_from(event_type);
        if (!type)
            throw std::invalid_argument("unknown event type \"" + event_type + "\"");
        return insert_sync_event(get_connection(), *type, entity_id, payload);
    } catch (const std::exception& error) {
        log_line("DatabaseManager", std::string("Failed to enqueue sync event: ") + error.what());
        return -1;
    }
}

std::optional<std::vector<SyncEvent>> DatabaseManager::get_pending_sync_events(int limit, protocol::SyncPath path)
{
    std::vector<SyncEvent> events;
    try {
        // The trail travels on its own path: a gateway without it never holds up attendance.
        const std::string trail(protocol::event_type_name(protocol::EventType::AdminChange));
        // Audit selects just the AdminChange events and the other path everything else, so
        // together they cover the queue without overlap. An operator cannot be a bound parameter,
        // so it is chosen from two literals, while the type name is bound.
        Statement statement(get_connection(),
                            std::string("SELECT id, event_type, entity_id, payload, retry_count, created_at, event_uid "
                                        "FROM cloud_sync_queue WHERE status = 'pending' AND event_type ") +
                                (path == protocol::SyncPath::Audit ? "=" : "<>") + " ? ORDER BY id ASC LIMIT ?");
        statement.bind_all(trail, limit);
        while (statement.step()) {
            SyncEvent event;
            event.id = statement.get_int64(0);
            event.event_type = statement.get_text(1);
            event.entity_id = statement.get_int64(2);
            const std::string payload = statement.get_text(3);
            // With exceptions turned off, a malformed payload yields a discarded value instead of
            // throwing, so one bad row does not fail the batch. Its raw text is then passed on as
            // a JSON string.
            event.payload = nlohmann::ordered_json::parse(payload, nullptr, false);
            if (event.payload.is_discarded())
                event.payload = payload;
            event.retry_count = static_cast<int>(statement.get_int64(4));
            event.created_at = statement.get_text(5);
            event.event_uid = statement.get_text(6);
            events.push_back(std::move(event));
        }
    } catch (const std::exception& error) {
        log_line("DatabaseManager", std::string("Failed to read pending sync events: ") + error.what());
        // Events already read are dropped too, so a caller never receives a partial batch as if it
        // were complete.
        return std::nullopt;
    }
    return events;
}

bool DatabaseManager::mark_sync_events_completed(const std::vector<std::int64_t>& event_ids)
{
    // An empty batch succeeds without moving the last-synced time.
    if (event_ids.empty())
        return true;
    try {
        const std::string synced_at = utc_iso_timestamp(now());
        sqlite3* db = get_connection();
        // The events and the last-synced setting commit together and carry the same timestamp, so
        // the setting cannot run ahead of the rows it describes.
        Transaction transaction(db);
        Statement(db, "UPDATE cloud_sync_queue SET status = 'synced', synced_at = ?, error_message = '' "
                      "WHERE id IN (SELECT value FROM json_each(?))")
            .bind_all(synced_at, ids_json(event_ids))
            .run();
        Statement(db, "INSERT INTO app_settings (key, value) VALUES (?, ?) "
                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
            .bind_all(setting::kCloudLastSyncedAt.name, synced_at)
            .run();
        transaction.commit();
        return true;
    } catch (const std::exception& error) {
        log_line("DatabaseManager", std::string("Failed to mark sync events completed: ") + error.what());
        return false;
    }
}

// Records the error and counts one more attempt. The rows stay pending and keep their ids, so the
// next fetch on their path offers them again ahead of newer events.
bool DatabaseManager::mark_sync_events_failed(const std::vector<std::int64_t>& event_ids,
                                              const std::string& error_message)
{
    if (event_ids.empty())
        return true;
    try {
        // A single UPDATE is atomic by itself, so no explicit transaction is needed. The ids 4 and
        // 7 arrive as [4,7], which json_each expands into two rows.
        Statement(get_connection(),
                  "UPDATE cloud_sync_queue SET retry_count = retry_count + 1, error_message = ?, status = 'pending' "
                  "WHERE id IN (SELECT value FROM json_each(?))")
            .bind_all(utf8_prefix(error_message, kMaxErrorCharacters), ids_json(event_ids))
            .run();
        return true;
    } catch (const std::exception& error) {
        log_line("DatabaseManager", std::string("Failed to mark sync events failed: ") + error.what());
        return false;
    }
}

// Uses just the id and reason of each entry. All the updates share one transaction, so a failure
// partway does not leave some of the batch committed as refused.
bool DatabaseManager::mark_sync_events_refused(const std::vector<RefusedSyncEvent>& refused)
{
    if (refused.empty())
        return true;
    try {
        sqlite3* db = get_connection();
        Transaction transaction(db);
        // The status condition keeps an event that has already left the queue from being turned
        // into a refused one; such an id is passed over and the call still returns true.
        Statement update(db, "UPDATE cloud_sync_queue SET status = 'refused', error_message = ? "
                             "WHERE id = ? AND status = 'pending'");
        for (const RefusedSyncEvent& event : refused) {
            // The statement is prepared once and must be reset before it can take the next event's
            // values.
            update.reset();
            update.bind_all(utf8_prefix(event.reason, kMaxErrorCharacters), event.id).run();
        }
        transaction.commit();
        return true;
    } catch (const std::exception& error) {
        log_line("DatabaseManager", std::string("Failed to mark sync events refused: ") + error.what());
        return false;
    }
}

std::optional<std::vector<RefusedSyncEvent>> DatabaseManager::get_refused_sync_events(int limit)
{
    std::vector<RefusedSyncEvent> events;
    try {
        Statement statement(get_connection(), "SELECT id, event_type, error_message, created_at FROM cloud_sync_queue "
                                              "WHERE status = 'refused' ORDER BY id ASC LIMIT ?");
        statement.bind_all(limit);
        // The braces fill RefusedSyncEvent in field order, so the SELECT order must match it;
        // error_message supplies the reason.
        while (statement.step())
            events.push_back({statement.get_int64(0), statement.get_text(1), statement.get_text(2),
                              statement.get_text(3)});
    } catch (const std::exception& error) {
        log_line("DatabaseManager", std::string("Failed to read refused sync events: ") + error.what());
        return std::nullopt;
    }
    return events;
}

std::optional<int> DatabaseManager::resend_refused_sync_events()
{
    try {
        sqlite3* db = get_connection();
        // Changes the status alone: the uid, retry count and last error message stay with the
        // event.
        Statement(db, "UPDATE cloud_sync_queue SET status = 'pending' WHERE status = 'refused'").run();
        return sqlite3_changes(db);
    } catch (const std::exception& error) {
        log_line("DatabaseManager", std::string("Failed to send refused sync events again: ") + error.what());
        return std::nullopt;
    }
}

std::optional<SyncQueueStats> DatabaseManager::get_sync_queue_stats()
{
    SyncQueueStats stats;
    try {
        // Each comparison yields 1 or 0, so SUM counts the matches: 3 pending, 2 synced and 1
        // refused give a total of 6. SUM over an empty table is NULL, which COALESCE turns into 0.
        Statement statement(get_connection(),
                            "SELECT COALESCE(SUM(status = 'pending'), 0), COALESCE(SUM(status = 'synced'), 0), "
                            "COUNT(*), COALESCE(SUM(status = 'refused'), 0) FROM cloud_sync_queue");
        if (statement.step()) {
            stats.pending = statement.get_int64(0);
            stats.synced = statement.get_int64(1);
            stats.total = statement.get_int64(2);
            stats.refused = statement.get_int64(3);
        }
        // Read inside the try block, so an exception here also returns nullopt instead of
        // half-filled statistics.
        stats.last_synced_at = read_text(*this, setting::kCloudLastSyncedAt);
        stats.last_backup_at = read_text(*this, setting::kCloudLastBackupAt);
    } catch (const std::exception& error) {
        log_line("DatabaseManager", std::string("Failed to read sync queue stats: ") + error.what());
        return std::nullopt;
    }
    return stats;
}

} // namespace qv
