// Security alerts and their acknowledgement. Failures reach the caller.

#include "database/db_manager.h"

namespace qv {

namespace {

Alert read_alert(const Statement& row)
{
    Alert alert;
    alert.id = row.get_int64("id");
    alert.timestamp = row.get_text("timestamp");
    alert.camera_id = row.get_int64("camera_id");
    alert.camera_name = row.get_text("camera_name");
    // A row without a camera name is shown by its number, such as "Camera 3" for camera_id 3; the
    // stored row is not changed.
    if (alert.camera_name.empty())
        alert.camera_name = "Camera " + std::to_string(alert.camera_id);
    alert.alert_type = row.get_text("alert_type");
    alert.message = row.get_text("message");
    alert.severity = row.get_text("severity");
    alert.snapshot_path = row.get_optional_text("snapshot_path");
    alert.acknowledged = row.get_int64("acknowledged") != 0;
    return alert;
}

} // namespace

// Also sets the id in the caller's alert, so the same object can be acknowledged later.
std::int64_t DatabaseManager::add_alert(Alert& alert)
{
    sqlite3* db = get_connection();
    Statement statement(db, "INSERT INTO alerts (timestamp, camera_id, camera_name, alert_type, message, severity, "
                            "snapshot_path, acknowledged) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    statement
        .bind_all(alert.timestamp, alert.camera_id, alert.camera_name, alert.alert_type, alert.message,
                  alert.severity, alert.snapshot_path, alert.acknowledged)
        .run();
    // SQLite keeps the last row id per connection, so it is read from the handle that ran the
    // insert, before anything else inserts on it.
    alert.id = sqlite3_last_insert_rowid(db);
    return *alert.id;
}

std::vector<Alert> DatabaseManager::get_alerts(int limit, bool unack_only)
{
    // Newest first by id: the timestamps have one-second resolution.
    Statement statement(get_connection(),
                        "SELECT id, timestamp, camera_id, camera_name, alert_type, message, severity, snapshot_path, "
                        "acknowledged FROM alerts WHERE (?1 = 0 OR acknowledged = 0) ORDER BY id DESC LIMIT ?2");
    // With unack_only false ?1 is 0 and every row passes; with true it is 1 and only rows with
    // acknowledged = 0 do. SQLite reads a negative limit as no limit, and 0 returns nothing.
    statement.bind_all(unack_only, limit);
    std::vector<Alert> alerts;
    while (statement.step())
        alerts.push_back(read_alert(statement));
    return alerts;
}

void DatabaseManager::acknowledge_alert(std::int64_t alert_id)
{
    // An id that matches no row changes nothing and raises no error.
    Statement statement(get_connection(), "UPDATE alerts SET acknowledged = 1 WHERE id = ?");
    statement.bind_all(alert_id).run();
}

void DatabaseManager::acknowledge_all_alerts()
{
    Statement statement(get_connection(), "UPDATE alerts SET acknowledged = 1");
    statement.run();
}

} // namespace qv
