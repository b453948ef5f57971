/*
 * Gives each test a private database by copying a template file that is built once and reused
 * across processes. The template's name is derived from the test binary's path, its modification
 * time and the configuration folder, so a rebuilt binary gets a new one. TestDatabase copies that
 * file first and then opens a DatabaseManager on the copy. The remaining helpers work on an open
 * manager or write an old-schema file through SQLite directly.
 */
#include "support/test_database.h"

#include "database/sqlite_statement.h"
#include "utils/password_hash.h"

#include <QCryptographicHash>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace qv::test {
namespace fs = std::filesystem;

namespace {

// CTest runs every test in its own process, so the template is kept on disk
// and shared by every process of the same test binary build (and key file).
fs::path template_path()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const auto stamp = fs::last_write_time(exe, ec).time_since_epoch().count();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const QByteArray key = QByteArray::fromStdString(exe.string() + "|" + std::to_string(stamp) + "|" +
                                                     (config ? config : ""));
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16);
    return fs::temp_directory_path() / ("qv-test-template-" + digest.toStdString() + ".db");
}

const fs::path& template_database()
{
    static const fs::path path = template_path();
    static std::once_flag once;
    std::call_once(once, [] {
        if (fs::exists(path))
            return;
        TempDir scratch;
        const fs::path built = scratch / "template.db";
        {
            // The checkpoint moves the write-ahead log into the main file and the block closes the
            // database before the copy, because copy_file() takes the main file alone.
            DatabaseManager db(built);
            exec_sql(db.get_connection(), "PRAGMA wal_checkpoint(TRUNCATE)");
        }
        // Publish atomically: parallel test processes may build it at the same time.
        const fs::path staged = path.string() + "." + std::to_string(::getpid());
        // The process id keeps two builders from writing the same staged file; it lies beside the
        // target because a rename is atomic only within one file system.
        fs::copy_file(built, staged, fs::copy_options::overwrite_existing);
        fs::rename(staged, path);
    });
    return path;
}

} // namespace

TestDatabase::TestDatabase()
{
    const fs::path target = dir_ / "surveillance.db";
    fs::copy_file(template_database(), target);
    // dir_ is declared before db_, so the manager is destroyed before its folder is deleted.
    db_ = std::make_unique<DatabaseManager>(target);
}

void store_admin_pin(DatabaseManager& db, const std::string& pin)
{
    // An UPDATE changes nothing when the row is absent, so the database must already hold an
    // admin_pin entry.
    Statement(db.get_connection(), "UPDATE app_settings SET value = ? WHERE key = 'admin_pin'")
        .bind_all(hash_password(pin, 1000))
        .run();
}

void TestDatabase::open_admin_session()
{
    store_admin_pin();
    AdminSession& session = db_->admin_session();
    session.open(session.check_pin(kTestAdminPin));
}

std::string TestDatabase::scalar(const std::string& sql)
{
    Statement statement(db_->get_connection(), sql);
    return statement.step() ? statement.get_text(0) : std::string{};
}

void write_old_schema_database(const fs::path& path, const std::string& extra_sql)
{
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open(path.c_str(), &raw);
    // Wrapped before the check because sqlite3_open() usually hands back a handle even on failure,
    // and that one needs closing too.
    ConnectionHandle old(raw);
    if (opened != SQLITE_OK)
        throw std::runtime_error("cannot create " + path.string());
    exec_sql(old.get(), read_text(fixtures_dir() / "old_schema.sql").c_str());
    if (!extra_sql.empty())
        exec_sql(old.get(), extra_sql.c_str());
}

} // namespace qv::test
