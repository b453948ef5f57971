/*
 * Writes audit rows and their outbox events on the connection whose transaction the constructor
 * opened, so both stand or fall with commit(). set_setting() stores a value and decides whether it
 * deserves a row, masking secrets before record() sees them.
 */
#include "database/admin_change.h"

#include "database/db_manager.h"
#include "database/event_time.h"
#include "database/outbox_insert.h"
#include "protocol/payloads.h"
#include "utils/clock.h"

namespace qv {

namespace {

bool is_secret(const SettingKey& key) { return key.at_rest != SettingAtRest::Plain; }

} // namespace

AdminChange::AdminChange(DatabaseManager& db) : db_(db), transaction_(db.get_connection()) {}

void AdminChange::record(const std::string& action, const std::string& old_value, const std::string& new_value)
{
    sqlite3* connection = db_.get_connection();
    // One moment feeds both the row and the event, so their times cannot differ.
    const QDateTime moment = now();
    const std::string at = moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    Statement(connection, "INSERT INTO admin_audit (changed_at, actor, action, old_value, new_value) "
                          "VALUES (?, ?, ?, ?, ?)")
        .bind_all(at, std::string(kAdminActor), action, old_value, new_value)
        .run();
    // Must be read before the outbox insert, since a further insert on this connection may replace
    // it. It ties the event to its audit row.
    const std::int64_t id = sqlite3_last_insert_rowid(connection);
    const protocol::AdminChangePayload payload{id,        at,        kAdminActor,
                                               action,    old_value, new_value,
                                               occurred_at_text(moment), site_time_zone()};
    insert_sync_event(connection, protocol::EventType::AdminChange, id, protocol::to_json(payload));
}

void AdminChange::set_setting(const SettingKey& key, const std::string& value)
{
    // An unset plain setting reads as its default, so storing that same default leaves no row.
    const std::string old_value = is_secret(key) ? std::string() : db_.get_setting(key.name, key.default_text);
    // Compared before the write, or the new value would be compared with itself. A hash cannot be
    // matched against plain text by equality, so writing a hashed key always counts as a change.
    const bool secret_changed = is_secret(key) && (key.at_rest == SettingAtRest::Hashed ||
                                                   db_.get_setting(key.name) != value);
    db_.set_setting(key.name, value);
    if (is_secret(key)) {
        // Clearing a secret shows as "***" to empty, which tells removal from replacement without
        // revealing either value.
        if (secret_changed)
            record(std::string("Setting ") + key.name, kMaskedValue, value.empty() ? "" : kMaskedValue);
        return;
    }
    if (old_value != value)
        record(std::string("Setting ") + key.name, old_value, value);
}

void AdminChange::commit()
{
    transaction_.commit();
}

std::vector<AdminAuditEntry> recent_admin_changes(DatabaseManager& db, int limit)
{
    Statement statement(db.get_connection(), "SELECT id, changed_at, actor, action, old_value, new_value "
                                             "FROM admin_audit ORDER BY id DESC LIMIT ?");
    statement.bind_all(limit);
    std::vector<AdminAuditEntry> entries;
    while (statement.step())
        entries.push_back({statement.get_int64(0), statement.get_text(1), statement.get_text(2),
                           statement.get_text(3), statement.get_text(4), statement.get_text(5)});
    return entries;
}

} // namespace qv
