#include "database/db_manager.h"

#include "config/constants.h"
#include "database/schema.h"
#include "utils/log.h"

#include <atomic>
#include <memory>
#include <unordered_map>

namespace qv {
namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_next_serial{1};

std::mutex g_instance_mutex;
std::unique_ptr<DatabaseManager> g_instance;

// Each thread keeps its own connection per facade; the connection closes when
// the thread ends (or when the facade is destroyed on that thread).
using ThreadConnections = std::unordered_map<std::uint64_t, ConnectionHandle>;
thread_local ThreadConnections t_connections;

ConnectionHandle open_connection(const fs::path& path)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    ConnectionHandle db(raw);
    if (rc != SQLITE_OK)
        throw DatabaseError(rc, "cannot open database " + path.string() + ": " +
                                    (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db.get(), 20000);
    exec_sql(db.get(), "PRAGMA journal_mode=WAL");
    exec_sql(db.get(), "PRAGMA synchronous=NORMAL");
    // Replaced and deleted values (a camera password moved into its sealed
    // column, a removed person) are overwritten in the file, not left behind.
    exec_sql(db.get(), "PRAGMA secure_delete=ON");
    return db;
}

} // namespace

DatabaseManager::DatabaseManager(fs::path db_path) : serial_(g_next_serial++)
{
    db_path_ = db_path.empty() ? config::DATABASE_PATH() : fs::absolute(db_path);
    if (db_path_.has_parent_path())
        fs::create_directories(db_path_.parent_path());
    initialise_schema();
    // A crash before a clock event commits leaves a picture no row names; one
    // between the commit and the rename leaves a temporary picture a row names.
    try {
        remove_orphan_evidence_pictures(*this);
    } catch (const std::exception& error) {
        log_line("Evidence", std::string("Could not look for face pictures without a row: ") + error.what());
    }
}

DatabaseManager::~DatabaseManager()
{
    if (default_settings_source() == this)
        set_default_settings_source(nullptr);
    t_connections.erase(serial_);
}

DatabaseManager& DatabaseManager::instance(const fs::path& db_path)
{
    std::lock_guard lock(g_instance_mutex);
    if (!g_instance) {
        g_instance = std::make_unique<DatabaseManager>(db_path);
        set_default_settings_source(g_instance.get());
    }
    return *g_instance;
}

DatabaseManager* DatabaseManager::existing_instance()
{
    std::lock_guard lock(g_instance_mutex);
    return g_instance.get();
}

sqlite3* DatabaseManager::get_connection()
{
    auto& slot = t_connections[serial_];
    if (!slot)
        slot = open_connection(db_path_);
    return slot.get();
}

void DatabaseManager::initialise_schema()
{
    sqlite3* db = get_connection();
    const bool created = schema::create_and_upgrade(db);
    seed_default_settings(db, created);
    seal_clear_camera_passwords(db);
}

} // namespace qv
