// Schema creation, upgrades of older files, connections and the single facade.

#include "support/test_database.h"

#include <gtest/gtest.h>

#include <thread>

namespace qv::test {
namespace {

std::vector<std::string> column_list(TestDatabase& db, const std::string& table)
{
    Statement statement(db->get_connection(), "SELECT name FROM pragma_table_info(?)");
    statement.bind_all(table);
    std::vector<std::string> names;
    while (statement.step())
        names.push_back(statement.get_text(0));
    return names;
}

std::vector<std::string> names_of(sqlite3* db, const char* type)
{
    Statement statement(db, "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name");
    statement.bind_all(type);
    std::vector<std::string> names;
    while (statement.step())
        names.push_back(statement.get_text(0));
    return names;
}

using Names = std::vector<std::string>;

TEST(Schema, NewDatabaseHasEveryTableIndexAndColumnInOrder)
{
    TestDatabase db;
    EXPECT_EQ(names_of(db->get_connection(), "table"),
              (Names{"alerts", "app_settings", "attendance", "cameras", "cloud_sync_queue", "employees", "recordings",
                     "tracking_events", "zones"}));
    EXPECT_EQ(names_of(db->get_connection(), "index"),
              (Names{"idx_alerts_time", "idx_attendance_date", "idx_recordings_lookup", "idx_sync_queue_status",
                     "idx_tracking_time"}));
    EXPECT_EQ(column_list(db, "cameras"), (Names{"id", "name", "source", "camera_type", "location", "is_active", "fps",
                                                 "width", "height", "mode"}));
    EXPECT_EQ(column_list(db, "employees"), (Names{"id", "code", "name", "department", "role", "photo_path", "embedding",
                                                   "access_level", "created_at", "scanned_embeddings"}));
    EXPECT_EQ(column_list(db, "attendance"),
              (Names{"id", "employee_id", "date", "first_seen", "last_seen", "total_active_seconds",
                     "workstation_seconds", "breakroom_seconds", "status", "current_camera", "current_zone",
                     "check_out", "alteration_reason"}));
    EXPECT_EQ(column_list(db, "cloud_sync_queue"), (Names{"id", "event_type", "entity_id", "payload", "status",
                                                          "retry_count", "error_message", "created_at", "synced_at"}));
    EXPECT_EQ(db.scalar("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db.scalar("PRAGMA foreign_keys"), "0"); // declared cascades deliberately do not run
}

// The shape of a database written before the four upgrade columns existed.
constexpr const char* kOldSchema = R"SQL(
CREATE TABLE cameras (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, source TEXT NOT NULL,
    camera_type TEXT NOT NULL DEFAULT 'synthetic', location TEXT DEFAULT '', is_active INTEGER DEFAULT 1,
    fps INTEGER DEFAULT 30, width INTEGER DEFAULT 1280, height INTEGER DEFAULT 720);
CREATE TABLE employees (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE NOT NULL, name TEXT NOT NULL,
    department TEXT NOT NULL, role TEXT DEFAULT '', photo_path TEXT, embedding BLOB, access_level INTEGER DEFAULT 1,
    created_at TEXT NOT NULL);
CREATE TABLE attendance (id INTEGER PRIMARY KEY AUTOINCREMENT, employee_id INTEGER NOT NULL, date TEXT NOT NULL,
    first_seen TEXT NOT NULL, last_seen TEXT NOT NULL, total_active_seconds INTEGER DEFAULT 0,
    workstation_seconds INTEGER DEFAULT 0, breakroom_seconds INTEGER DEFAULT 0, status TEXT DEFAULT 'Present',
    current_camera TEXT DEFAULT '', current_zone TEXT DEFAULT '', UNIQUE(employee_id, date));
CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO cameras (name, source) VALUES ('Old Door', 'rtsp://10.0.0.5/stream');
INSERT INTO employees (code, name, department, created_at) VALUES ('E-1', 'Old Timer', 'Ops', '2024-01-01T08:00:00');
INSERT INTO attendance (employee_id, date, first_seen, last_seen, total_active_seconds, status)
    VALUES (1, '2024-01-02', '09:00:00', '17:00:00', 28800, 'Present');
INSERT INTO app_settings VALUES ('beep_volume', '30'), ('admin_pin', '1234');
)SQL";

TEST(Schema, OlderDatabaseIsUpgradedInPlaceKeepingEveryRow)
{
    TempDir dir;
    const auto path = dir / "old.db";
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        ConnectionHandle old(raw);
        exec_sql(old.get(), kOldSchema);
    }
    DatabaseManager db(path);
    Statement camera(db.get_connection(), "SELECT name, mode FROM cameras");
    ASSERT_TRUE(camera.step());
    EXPECT_EQ(camera.get_text(0), "Old Door");
    EXPECT_EQ(camera.get_text(1), "office");
    Statement row(db.get_connection(), "SELECT total_active_seconds, check_out, alteration_reason FROM attendance");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.get_int64(0), 28800);
    EXPECT_EQ(row.get_text(1), "");
    EXPECT_FALSE(row.is_null(1));
    EXPECT_EQ(row.get_text(2), "");
    Statement person(db.get_connection(), "SELECT name, scanned_embeddings FROM employees");
    ASSERT_TRUE(person.step());
    EXPECT_EQ(person.get_text(0), "Old Timer");
    EXPECT_TRUE(person.is_null(1));
    EXPECT_EQ(db.get_setting("beep_volume"), "30");  // never overwritten
    EXPECT_TRUE(db.verify_admin_pin("1234"));        // legacy plain PIN still works
    EXPECT_EQ(db.get_setting("office_end_time"), "17:00"); // missing defaults added

    DatabaseManager again(path); // a second start changes nothing
    Statement count(again.get_connection(), "SELECT COUNT(*) FROM attendance");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.get_int64(0), 1);
}

TEST(Schema, EachThreadHasItsOwnConnection)
{
    TestDatabase db;
    sqlite3* mine = db->get_connection();
    EXPECT_EQ(db->get_connection(), mine);
    sqlite3* theirs = nullptr;
    std::thread([&] { theirs = db->get_connection(); }).join();
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
}

TEST(Schema, AFileThatCannotBeOpenedIsAnError)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "data" / "surveillance.db"); // a folder where the file should be
    EXPECT_THROW(DatabaseManager(dir / "data" / "surveillance.db"), DatabaseError);
}

TEST(Schema, TheProcessWideFacadeIsBuiltOnceAndKeepsTheFirstPath)
{
    static TempDir dir; // lives as long as the process-wide facade
    DatabaseManager& first = DatabaseManager::instance(dir / "first.db");
    DatabaseManager& second = DatabaseManager::instance(dir / "second.db");
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.db_path(), dir / "first.db");
    EXPECT_EQ(DatabaseManager::existing_instance(), &first);
    EXPECT_EQ(default_settings_source(), &first);
    EXPECT_FALSE(std::filesystem::exists(dir / "second.db"));
    DatabaseManager* from_thread = nullptr;
    std::thread([&] { from_thread = &DatabaseManager::instance(); }).join();
    EXPECT_EQ(from_thread, &first);
}

} // namespace
} // namespace qv::test
