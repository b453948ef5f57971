// Schema creation, upgrades of older files, connections and the single facade.

#include "database/schema.h"
#include "protocol/envelope.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

#include <set>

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

// Lists schema objects of one type, such as "table" or "index", sorted by name. Names starting
// with sqlite_ are left out because SQLite creates those itself, for example the automatic indexes
// behind UNIQUE constraints.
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
    // The lists are compared as whole vectors, so an extra, missing or moved entry fails. A change
    // to the schema has to be repeated here.
    EXPECT_EQ(names_of(db->get_connection(), "table"),
              (Names{"admin_audit", "alerts", "app_settings", "attendance", "cameras", "clock_evidence",
                     "cloud_sync_queue", "department_shifts", "employees", "recordings", "shift_roster", "shifts",
                     "tracking_events", "zones"}));
    EXPECT_EQ(names_of(db->get_connection(), "index"),
              (Names{"idx_alerts_time", "idx_attendance_date", "idx_evidence_attendance", "idx_evidence_time",
                     "idx_recordings_lookup", "idx_sync_queue_status", "idx_sync_queue_uid", "idx_tracking_time"}));
    EXPECT_EQ(names_of(db->get_connection(), "trigger"), (Names{"clock_evidence_never_edited"}));
    EXPECT_EQ(column_list(db, "clock_evidence"),
              (Names{"id", "attendance_id", "employee_id", "event", "recorded_at", "camera_id", "camera_name",
                     "picture", "similarity", "face_height_px", "sharpness", "detector_score", "yaw", "pitch",
                     "footage_path", "footage_offset_ms"}));
    EXPECT_EQ(column_list(db, "cameras"), (Names{"id", "name", "source", "camera_type", "location", "is_active", "fps",
                                                 "width", "height", "mode", "source_secret"}));
    EXPECT_EQ(column_list(db, "admin_audit"),
              (Names{"id", "changed_at", "actor", "action", "old_value", "new_value"}));
    EXPECT_EQ(column_list(db, "employees"), (Names{"id", "code", "name", "department", "role", "photo_path", "embedding",
                                                   "access_level", "created_at", "scanned_embeddings", "shift_id"}));
    EXPECT_EQ(column_list(db, "attendance"),
              (Names{"id", "employee_id", "date", "first_seen", "last_seen", "total_active_seconds",
                     "workstation_seconds", "breakroom_seconds", "status", "current_camera", "current_zone",
                     "check_out", "alteration_reason", "first_seen_at", "outside_shift"}));
    EXPECT_EQ(column_list(db, "cloud_sync_queue"), (Names{"id", "event_type", "entity_id", "payload", "status",
                                                          "retry_count", "error_message", "created_at", "synced_at",
                                                          "event_uid"}));
    // WAL mode is recorded in the database file, whereas foreign_keys is a setting of the
    // connection and has to hold for each one opened.
    EXPECT_EQ(db.scalar("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db.scalar("PRAGMA foreign_keys"), "0"); // declared cascades deliberately do not run
}


TEST(Schema, OlderDatabaseIsUpgradedInPlaceKeepingEveryRow)
{
    TempDir dir;
    const auto path = dir / "old.db";
    write_old_schema_database(path);
    // Opening the file is what upgrades it, so the queries below already see the new columns.
    DatabaseManager db(path);
    Statement camera(db.get_connection(), "SELECT name, mode FROM cameras");
    ASSERT_TRUE(camera.step());
    EXPECT_EQ(camera.get_text(0), "Old Door");
    EXPECT_EQ(camera.get_text(1), "office");
    Statement row(db.get_connection(), "SELECT total_active_seconds, check_out, alteration_reason FROM attendance");
    ASSERT_TRUE(row.step());
    // The 28800 seconds are eight hours stored before the upgrade, and they have to come through
    // unchanged.
    EXPECT_EQ(row.get_int64(0), 28800);
    EXPECT_EQ(row.get_text(1), "");
    // Reading a NULL as text may look the same as reading an empty string, so this check pins
    // check_out down as empty text and not NULL.
    EXPECT_FALSE(row.is_null(1));
    EXPECT_EQ(row.get_text(2), "");
    Statement person(db.get_connection(), "SELECT name, scanned_embeddings FROM employees");
    ASSERT_TRUE(person.step());
    EXPECT_EQ(person.get_text(0), "Old Timer");
    // Here NULL is the right value: an employee from the old file has no scanned vectors.
    EXPECT_TRUE(person.is_null(1));
    EXPECT_EQ(db.get_setting("beep_volume"), "30");  // never overwritten
    EXPECT_TRUE(db.verify_admin_pin("1234"));        // legacy plain PIN still works
    EXPECT_EQ(db.get_setting("beep_duration_ms"), "120"); // missing defaults added

    DatabaseManager again(path); // a second start changes nothing
    Statement count(again.get_connection(), "SELECT COUNT(*) FROM attendance");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.get_int64(0), 1);
}

// Outbox rows written before events had identities get one each at the
// upgrade, once: a head office tells them from another database's events.
TEST(Schema, OutboxEventsWithoutAnIdentityGetOneEachAtTheUpgrade)
{
    TempDir dir;
    const auto path = dir / "outbox.db";
    {
        // The manager lives only in this block, so it is gone before the file is opened again
        // below.
        DatabaseManager db(path);
        for (int i = 1; i <= 3; ++i)
            ASSERT_EQ(db.enqueue_sync_event("clock_in", i, nlohmann::ordered_json{{"employee_id", i}}), i);
        // Turns the file back into an older one. The index has to go first, because SQLite refuses
        // to drop a column that an index uses, and the lowered user_version makes the next start
        // run the upgrade.
        exec_sql(db.get_connection(), "DROP INDEX idx_sync_queue_uid; "
                                      "ALTER TABLE cloud_sync_queue DROP COLUMN event_uid; PRAGMA user_version = 2");
    }
    // Each call is a complete start on the same file. The first one runs the upgrade and the
    // second stands for an ordinary later start.
    const auto uids = [&path] {
        DatabaseManager db(path);
        std::vector<std::string> found;
        Statement rows(db.get_connection(), "SELECT event_uid FROM cloud_sync_queue ORDER BY id");
        while (rows.step())
            found.push_back(rows.get_text(0));
        return found;
    };
    const std::vector<std::string> first = uids();
    ASSERT_EQ(first.size(), 3u);
    // A set drops duplicates, so a size of 3 means that the three identities differ.
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), 3u);
    for (const std::string& uid : first)
        EXPECT_TRUE(protocol::is_event_uid(uid)) << uid;
    EXPECT_EQ(uids(), first); // a later start keeps them
}

std::int64_t user_version(sqlite3* db)
{
    Statement version(db, "PRAGMA user_version");
    return version.step() ? version.get_int64(0) : -1;
}

// The file carries the schema version it was written with: an older file is
// raised to this build's, a newer one is refused before anything changes.
TEST(Schema, TheFileKeepsItsSchemaVersionAndANewerOneIsRefusedUntouched)
{
    TestDatabase fresh;
    EXPECT_EQ(user_version(fresh->get_connection()), schema::kSchemaVersion);

    TempDir dir;
    const auto old_path = dir / "old.db";
    {
        // Opened through SQLite directly, because a DatabaseManager would raise the version before
        // it could be checked.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(old_path.c_str(), &raw), SQLITE_OK);
        ConnectionHandle old(raw);
        exec_sql(old.get(), read_text(fixtures_dir() / "old_schema.sql").c_str());
        ASSERT_EQ(user_version(old.get()), 0);
    }
    // The temporary manager lives until the end of the full expression, so its connection is still
    // open while the version is read.
    EXPECT_EQ(user_version(DatabaseManager(old_path).get_connection()), schema::kSchemaVersion);

    const auto newer_path = dir / "newer.db";
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(newer_path.c_str(), &raw), SQLITE_OK);
        ConnectionHandle newer(raw);
        // The version is one above this build's, and the lone cameras table lacks most of the
        // usual columns. An upgrade that started by mistake would leave visible changes.
        exec_sql(newer.get(), ("CREATE TABLE cameras (id INTEGER PRIMARY KEY, later_column TEXT); PRAGMA user_version = " +
                               std::to_string(schema::kSchemaVersion + 1))
                                  .c_str());
    }
    try {
        DatabaseManager refused(newer_path);
        // ADD_FAILURE records the problem without leaving the test, so the checks of the file
        // below still run.
        ADD_FAILURE() << "a newer file was opened";
    } catch (const schema::NewerSchemaError& error) {
        EXPECT_NE(std::string(error.what()).find("newer version of Quorvantel"), std::string::npos) << error.what();
    }
    // The file is inspected through SQLite directly, since the manager has just refused it.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(newer_path.c_str(), &raw), SQLITE_OK);
    ConnectionHandle newer(raw);
    EXPECT_EQ(user_version(newer.get()), schema::kSchemaVersion + 1);
    EXPECT_EQ(names_of(newer.get(), "table"), (Names{"cameras"})) << "no table added, no setting seeded";
}

TEST(Schema, EachThreadHasItsOwnConnection)
{
    TestDatabase db;
    sqlite3* mine = db->get_connection();
    // Asking again on the same thread gives the same connection.
    EXPECT_EQ(db->get_connection(), mine);
    sqlite3* theirs = nullptr;
    // The join makes the other thread's write to the pointer visible before it is read. The
    // pointer is then only compared, as that thread has ended.
    std::thread([&] { theirs = db->get_connection(); }).join();
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
}

TEST(Schema, AFileThatCannotBeOpenedIsAnError)
{
    TempDir dir;
    // Creates the parent folder as well, so the folder in the file's place is the only obstacle to
    // opening it.
    std::filesystem::create_directories(dir / "data" / "surveillance.db"); // a folder where the file should be
    EXPECT_THROW(DatabaseManager(dir / "data" / "surveillance.db"), DatabaseError);
}

TEST(Schema, TheProcessWideFacadeIsBuiltOnceAndKeepsTheFirstPath)
{
    static TempDir dir; // lives as long as the process-wide facade
    // The first call in the process fixes the path. The test therefore needs to run before
    // anything else in the same process has called instance() with another path.
    DatabaseManager& first = DatabaseManager::instance(dir / "first.db");
    DatabaseManager& second = DatabaseManager::instance(dir / "second.db");
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.db_path(), dir / "first.db");
    EXPECT_EQ(DatabaseManager::existing_instance(), &first);
    EXPECT_EQ(default_settings_source(), &first);
    // The second path is ignored completely: not even an empty file is created for it.
    EXPECT_FALSE(std::filesystem::exists(dir / "second.db"));
    DatabaseManager* from_thread = nullptr;
    // Called without a path from another thread, the facade is still the same object. Only the
    // connections inside it differ by thread.
    std::thread([&] { from_thread = &DatabaseManager::instance(); }).join();
    EXPECT_EQ(from_thread, &first);
}

} // namespace
} // namespace qv::test
