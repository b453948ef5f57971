#pragma once
// A DatabaseManager on its own file in a temporary folder. A new database pays
// for hashing the factory PIN (a deliberately slow function), so the first
// one of a test binary is kept as a template and copied for every later test.

#include "database/db_manager.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>

namespace qv::test {

// The tests' administrator PIN (the factory one would have to be replaced first).
inline constexpr const char* kTestAdminPin = "7319";

// Stores an administrator PIN hashed with few rounds: a real hash that a test
// can check many times quickly.
void store_admin_pin(DatabaseManager& db, const std::string& pin = kTestAdminPin);

// Writes a database file in the oldest schema a site may still have (the
// fixture old_schema.sql), then runs `extra_sql` on it.
void write_old_schema_database(const std::filesystem::path& path, const std::string& extra_sql = {});

class TestDatabase {
public:
    TestDatabase();
    DatabaseManager& db() { return *db_; }
    DatabaseManager* operator->() { return db_.get(); }
    const std::filesystem::path& path() const { return db_->db_path(); }
    const TempDir& dir() const { return dir_; }

    // Runs one SQL statement on this thread's connection and returns the first
    // column of the first row as text (empty when there is no row).
    std::string scalar(const std::string& sql);

    void store_admin_pin(const std::string& pin = kTestAdminPin) { qv::test::store_admin_pin(*db_, pin); }
    // Opens the administrator session with the tests' PIN, for tests of what
    // an administrator does.
    void open_admin_session();

private:
    TempDir dir_;
    std::unique_ptr<DatabaseManager> db_;
};

} // namespace qv::test
