#include "support/test_database.h"

#include <mutex>

namespace qv::test {
namespace fs = std::filesystem;

namespace {

const fs::path& template_database()
{
    static TempDir dir;
    static std::once_flag once;
    static fs::path path = dir / "template.db";
    std::call_once(once, [] {
        DatabaseManager db(path);
        exec_sql(db.get_connection(), "PRAGMA wal_checkpoint(TRUNCATE)");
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

std::string TestDatabase::scalar(const std::string& sql)
{
    Statement statement(db_->get_connection(), sql);
    return statement.step() ? statement.get_text(0) : std::string{};
}

} // namespace qv::test
