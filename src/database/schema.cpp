/*
 * Brings a database file to the current schema each time it is opened. create_and_upgrade first
 * refuses a file of a later schema, then runs the create script, adds the columns an older file
 * lacks, fills in missing event identities and records the schema version last. The order matters:
 * each step relies on the tables or columns the one before it made. The steps look at what the
 * file holds, not at its version number, so running them again on a current file adds nothing.
 */
#include "database/schema.h"

#include "database/outbox_insert.h"
#include "database/sqlite_statement.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qv::schema {

namespace {

// Runs in full on every open, and IF NOT EXISTS turns it into a no-op for whatever is already
// there. A column added to a table here therefore reaches new files only; existing files need an
// entry in kUpgradeSteps as well. The script runs before those steps, so its indexes may name only
// columns that the oldest table of that name already has. The trigger on clock_evidence stops
// updates but not deletes, which the pruning of old evidence depends on. The UNIQUE on attendance
// allows one row per person and date.
constexpr const char* kCreateSql = R"SQL(
CREATE TABLE IF NOT EXISTS cameras (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    source TEXT NOT NULL,
    camera_type TEXT NOT NULL DEFAULT 'synthetic',
    location TEXT DEFAULT '',
    is_active INTEGER DEFAULT 1,
    fps INTEGER DEFAULT 30,
    width INTEGER DEFAULT 1280,
    height INTEGER DEFAULT 720,
    mode TEXT DEFAULT 'office'
);
CREATE TABLE IF NOT EXISTS app_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS employees (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT UNIQUE NOT NULL,
    name TEXT NOT NULL,
    department TEXT NOT NULL,
    role TEXT DEFAULT '',
    photo_path TEXT,
    embedding BLOB,
    access_level INTEGER DEFAULT 1,
    created_at TEXT NOT NULL,
    scanned_embeddings BLOB,
    shift_id INTEGER
);
CREATE TABLE IF NOT EXISTS zones (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    camera_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    zone_type TEXT NOT NULL DEFAULT 'workstation',
    polygon_coords TEXT NOT NULL,
    color_hex TEXT DEFAULT '#3498db',
    min_access_level INTEGER DEFAULT 1,
    FOREIGN KEY (camera_id) REFERENCES cameras(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS attendance (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    employee_id INTEGER NOT NULL,
    date TEXT NOT NULL,
    first_seen TEXT NOT NULL,
    last_seen TEXT NOT NULL,
    total_active_seconds INTEGER DEFAULT 0,
    workstation_seconds INTEGER DEFAULT 0,
    breakroom_seconds INTEGER DEFAULT 0,
    status TEXT DEFAULT 'Present',
    current_camera TEXT DEFAULT '',
    current_zone TEXT DEFAULT '',
    check_out TEXT DEFAULT '',
    alteration_reason TEXT DEFAULT '',
    first_seen_at TEXT DEFAULT '',
    outside_shift INTEGER DEFAULT 0,
    FOREIGN KEY (employee_id) REFERENCES employees(id) ON DELETE CASCADE,
    UNIQUE (employee_id, date)
);
CREATE TABLE IF NOT EXISTS tracking_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    camera_id INTEGER NOT NULL,
    employee_id INTEGER,
    zone_name TEXT,
    event_type TEXT NOT NULL,
    confidence REAL DEFAULT 0.0,
    snapshot_path TEXT
);
CREATE TABLE IF NOT EXISTS alerts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    camera_id INTEGER NOT NULL,
    camera_name TEXT DEFAULT '',
    alert_type TEXT NOT NULL,
    message TEXT NOT NULL,
    severity TEXT DEFAULT 'critical',
    snapshot_path TEXT,
    acknowledged INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS recordings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    camera_id INTEGER,
    camera_name TEXT NOT NULL,
    date TEXT NOT NULL,
    start_time TEXT NOT NULL,
    end_time TEXT NOT NULL,
    file_path TEXT NOT NULL UNIQUE,
    file_size INTEGER DEFAULT 0,
    duration_seconds INTEGER DEFAULT 0,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS admin_audit (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    changed_at TEXT NOT NULL,
    actor TEXT NOT NULL,
    action TEXT NOT NULL,
    old_value TEXT DEFAULT '',
    new_value TEXT DEFAULT ''
);
CREATE TABLE IF NOT EXISTS cloud_sync_queue (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_type TEXT NOT NULL,
    entity_id INTEGER NOT NULL,
    payload TEXT NOT NULL,
    status TEXT DEFAULT 'pending',
    retry_count INTEGER DEFAULT 0,
    error_message TEXT DEFAULT '',
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    synced_at TIMESTAMP,
    event_uid TEXT
);
CREATE TABLE IF NOT EXISTS clock_evidence (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    attendance_id INTEGER NOT NULL,
    employee_id INTEGER NOT NULL,
    event TEXT NOT NULL,
    recorded_at TEXT NOT NULL,
    camera_id INTEGER,
    camera_name TEXT NOT NULL DEFAULT '',
    picture TEXT NOT NULL DEFAULT '',
    similarity REAL DEFAULT 0.0,
    face_height_px INTEGER DEFAULT 0,
    sharpness REAL DEFAULT 0.0,
    detector_score REAL DEFAULT 0.0,
    yaw INTEGER DEFAULT 0,
    pitch INTEGER DEFAULT 0,
    footage_path TEXT NOT NULL DEFAULT '',
    footage_offset_ms INTEGER
);
-- The site's shifts besides the default one, which the shift settings hold;
-- a shift_id of 0 elsewhere names that default shift, NULL none of one's own.
CREATE TABLE IF NOT EXISTS shifts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    start_time TEXT NOT NULL,
    end_time TEXT NOT NULL,
    grace_period_mins INTEGER NOT NULL DEFAULT 15,
    half_day_hours REAL NOT NULL DEFAULT 4.0,
    overtime_hours REAL NOT NULL DEFAULT 8.0
);
CREATE TABLE IF NOT EXISTS department_shifts (
    department TEXT PRIMARY KEY,
    shift_id INTEGER NOT NULL
);
-- A person's week; a NULL shift is a day off.
CREATE TABLE IF NOT EXISTS shift_roster (
    employee_id INTEGER NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
    weekday INTEGER NOT NULL CHECK (weekday BETWEEN 1 AND 7),
    shift_id INTEGER,
    PRIMARY KEY (employee_id, weekday)
);
CREATE TRIGGER IF NOT EXISTS clock_evidence_never_edited BEFORE UPDATE ON clock_evidence
BEGIN
    SELECT RAISE(ABORT, 'clock evidence is never edited');
END;
CREATE INDEX IF NOT EXISTS idx_attendance_date ON attendance(date);
CREATE INDEX IF NOT EXISTS idx_evidence_attendance ON clock_evidence(attendance_id);
CREATE INDEX IF NOT EXISTS idx_evidence_time ON clock_evidence(recorded_at);
CREATE INDEX IF NOT EXISTS idx_tracking_time ON tracking_events(timestamp);
CREATE INDEX IF NOT EXISTS idx_alerts_time ON alerts(timestamp);
CREATE INDEX IF NOT EXISTS idx_recordings_lookup ON recordings(camera_id, date, start_time);
CREATE INDEX IF NOT EXISTS idx_sync_queue_status ON cloud_sync_queue(status, created_at);
)SQL";

// One column to add to a table that lacks it. SQLite's ADD COLUMN has no IF NOT EXISTS, so table
// and column say what to look for and sql runs only when it is not found. Both names must match
// the ones inside sql: if they differed, the column would look missing on every open and the
// second ALTER would fail on a duplicate name. SQLite also refuses a NOT NULL column here unless
// it has a default other than NULL.
struct UpgradeStep {
    const char* table;
    const char* column;
    const char* sql;
};

// Columns added after the first release, oldest first. Each starts with its
// default in every existing row.
constexpr UpgradeStep kUpgradeSteps[] = {
    {"employees", "scanned_embeddings", "ALTER TABLE employees ADD COLUMN scanned_embeddings BLOB"},
    {"cameras", "mode", "ALTER TABLE cameras ADD COLUMN mode TEXT DEFAULT 'office'"},
    {"attendance", "check_out", "ALTER TABLE attendance ADD COLUMN check_out TEXT DEFAULT ''"},
    {"attendance", "alteration_reason", "ALTER TABLE attendance ADD COLUMN alteration_reason TEXT DEFAULT ''"},
    {"cameras", "source_secret", "ALTER TABLE cameras ADD COLUMN source_secret TEXT DEFAULT ''"},
    {"cloud_sync_queue", "event_uid", "ALTER TABLE cloud_sync_queue ADD COLUMN event_uid TEXT"},
    {"employees", "shift_id", "ALTER TABLE employees ADD COLUMN shift_id INTEGER"},
    {"attendance", "first_seen_at", "ALTER TABLE attendance ADD COLUMN first_seen_at TEXT DEFAULT ''"},
    {"attendance", "outside_shift", "ALTER TABLE attendance ADD COLUMN outside_shift INTEGER DEFAULT 0"},
};

// Outbox rows written before events had an identity get one now, so a head
// office can tell them from the events of another database that reuses their ids.
void give_events_an_identity(sqlite3* db)
{
    // The ids are collected before anything is written, so the updates do not change event_uid
    // under a query that is still selecting on it.
    std::vector<std::int64_t> ids;
    Statement missing(db, "SELECT id FROM cloud_sync_queue WHERE event_uid IS NULL OR event_uid = ''");
    while (missing.step())
        ids.push_back(missing.get_int64(0));
    if (!ids.empty()) {
        // One transaction covers all the rows, which spares a commit per row. If the process stops
        // before the commit, the rows still lack an identity and the next open finds them again.
        Transaction transaction(db);
        Statement update(db, "UPDATE cloud_sync_queue SET event_uid = ? WHERE id = ?");
        for (const std::int64_t id : ids) {
            update.reset();
            update.bind_all(new_event_uid(), id).run();
        }
        transaction.commit();
    }
    // This index is not in kCreateSql because an older cloud_sync_queue has no event_uid until the
    // upgrade steps have run. It must also follow the updates above: SQLite lets a unique index
    // hold many NULLs, but two rows with an empty string would make its creation fail.
    exec_sql(db, "CREATE UNIQUE INDEX IF NOT EXISTS idx_sync_queue_uid ON cloud_sync_queue(event_uid)");
}

// Reads the column names from table_info, which returns one row per column and none for an unknown
// table. The set compares case-sensitively, unlike SQLite itself, so kUpgradeSteps has to spell a
// column as its table does.
std::set<std::string> column_names(sqlite3* db, const std::string& table)
{
    // PRAGMA arguments cannot be bound; the table names come from the list above.
    Statement statement(db, "PRAGMA table_info(" + table + ")");
    std::set<std::string> names;
    while (statement.step())
        names.insert(statement.get_text("name"));
    return names;
}

} // namespace

// The result describes the file as it was before the call, so a caller can tell a new database
// from an upgraded one.
bool create_and_upgrade(sqlite3* db)
{
    // SQLite reports 0 for a file whose user_version was never set, so a brand new file counts as
    // older than every numbered schema.
    const std::int64_t stored = [db] {
        Statement version(db, "PRAGMA user_version");
        return version.step() ? version.get_int64(0) : 0;
    }();
    // This test stands before the first write, which is what leaves a refused file unchanged. With
    // kSchemaVersion at 4, a file marked 5 is refused, while 4 and below go on.
    if (stored > kSchemaVersion)
        throw NewerSchemaError("the database " + std::string(sqlite3_db_filename(db, "main")) +
                               " was written by a newer version of Quorvantel (schema " + std::to_string(stored) +
                               "; this version knows up to " + std::to_string(kSchemaVersion) +
                               "). It is left as it is: start the newer version, or use another data folder.");
    // Has to be counted before kCreateSql runs, since afterwards every file holds tables.
    const bool created = [db] {
        Statement tables(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
        return tables.step() && tables.get_int64(0) == 0;
    }();
    exec_sql(db, kCreateSql);
    // The columns are read afresh for each step, so the loop copes with a file that has some of
    // them and not others. On a new file most steps find their column in place, but
    // cameras.source_secret is absent from kCreateSql and is added here.
    for (const auto& step : kUpgradeSteps)
        if (!column_names(db, step.table).contains(step.column))
            exec_sql(db, step.sql);
    give_events_an_identity(db);
    // Written last, so a file whose upgrade broke off keeps its old number. A file marked 2 goes
    // to 4 in one pass; one already at 4 is not written to.
    if (stored < kSchemaVersion)
        exec_sql(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    return created;
}

} // namespace qv::schema
