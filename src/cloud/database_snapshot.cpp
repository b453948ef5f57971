/*
 * Copies a live SQLite database step by step into a new file, over two connections opened here and
 * closed by their owning pointers. A read transaction on the source spans the whole backup loop,
 * which ends when the copy is complete, cancelled or locked out for too long. Errors become
 * std::runtime_error, and a partly written target then stays on disk until remove_snapshot_file is
 * called for it.
 */
#include "cloud/database_snapshot.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace qv {

namespace {

constexpr int kPagesPerStep = 100;
constexpr int kBusyWaitMs = 20000;

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

[[noreturn]] void fail(const std::string& what, sqlite3* db)
{
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

Connection open(const std::filesystem::path& file, int flags)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite can return a handle even when opening fails, so it is owned before rc is checked: the
    // throw closes it, after fail has read its message.
    Connection connection(raw);
    if (rc != SQLITE_OK)
        fail("Cannot open " + file.filename().string(), raw);
    sqlite3_busy_timeout(raw, kBusyWaitMs);
    return connection;
}

void exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("Snapshot query failed", db);
}

} // namespace

void copy_database_snapshot(const std::filesystem::path& source, const std::filesystem::path& target,
                            const std::atomic<bool>& cancel)
{
    Connection live = open(source, SQLITE_OPEN_READWRITE);
    // Holding the read transaction fixes the moment the snapshot shows.
    exec(live.get(), "BEGIN");
    // BEGIN alone takes no snapshot in SQLite; this first read does.
    exec(live.get(), "SELECT COUNT(*) FROM sqlite_master");
    Connection copy = open(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE);

    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", live.get(), "main");
    // SQLite records an init error on the destination connection, hence copy and not live here.
    if (!backup)
        fail("Snapshot could not start", copy.get());
    int rc = SQLITE_OK;
    auto busy_since = std::chrono::steady_clock::now();
    do {
        if (cancel.load()) {
            sqlite3_backup_finish(backup);
            throw std::runtime_error("Snapshot cancelled");
        }
        rc = sqlite3_backup_step(backup, kPagesPerStep);
        // A step that is not locked out restarts the clock, so the limit bounds one unbroken wait,
        // not the whole copy.
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            busy_since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - busy_since > std::chrono::milliseconds(kBusyWaitMs)) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // The backup must be finished before its connections close; rc keeps the last step's result.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(std::string("Snapshot copy failed: ") + sqlite3_errstr(rc));
    exec(live.get(), "COMMIT");
}

std::filesystem::path snapshots_folder_for(const std::filesystem::path& database)
{
    return database.parent_path() / "snapshots";
}

void remove_snapshot_file(const std::filesystem::path& file) noexcept
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::filesystem::remove(std::filesystem::path(file.string() + "-journal"), ignored);
}

} // namespace qv
