#include "support/test_database.h"

#include "utils/password_hash.h"

#include <QCryptographicHash>

#include <cstdlib>
#include <mutex>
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
            DatabaseManager db(built);
            exec_sql(db.get_connection(), "PRAGMA wal_checkpoint(TRUNCATE)");
        }
        // Publish atomically: parallel test processes may build it at the same time.
        const fs::path staged = path.string() + "." + std::to_string(::getpid());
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
    db_ = std::make_unique<DatabaseManager>(target);
}

void store_admin_pin(DatabaseManager& db, const std::string& pin)
{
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

} // namespace qv::test
