/*
 * Wraps SQLite calls so that a failing result code becomes a DatabaseError. A Statement is
 * prepared in its constructor, then bound, stepped, and read by column while step() reports a row;
 * reset() readies it for another round. Transactions on one connection share a per-thread depth
 * count that decides between a real transaction and a savepoint, so they must end on the thread
 * that opened them, innermost first.
 */
#include "database/sqlite_statement.h"

#include <unordered_map>

namespace qv {

void throw_sqlite_error(sqlite3* db, int rc, std::string_view context)
{
    // SQLite keeps the code and message of the connection's latest call, so no other call may use
    // db between the failure and this point.
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (!context.empty())
        message = std::string(context) + ": " + message;
    throw DatabaseError(code, message);
}

void exec_sql(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // Copied first, because sqlite3_free releases the buffer the message lives in.
        const std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw DatabaseError(sqlite3_extended_errcode(db), message);
    }
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db)
{
    // The length is passed along, so sql needs no terminating zero. With no tail pointer given,
    // text after the first statement is ignored.
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK)
        throw_sqlite_error(db, rc, "prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

namespace {
void check_bind(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK)
        throw_sqlite_error(db, rc, "bind");
}
} // namespace

Statement& Statement::bind(int index, std::int64_t value)
{
    check_bind(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    check_bind(db_, sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's text may go away
    // before step().
    check_bind(db_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, const Bytes& value)
{
    // A zero-length blob must still be a blob, not NULL.
    static const std::uint8_t empty = 0;
    const void* data = value.empty() ? &empty : value.data();
    check_bind(db_, sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t)
{
    check_bind(db_, sqlite3_bind_null(stmt_, index));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw_sqlite_error(db_, rc, "");
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bound values; clearing them makes a parameter that is not bound
    // again read as NULL.
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_index(std::string_view name) const
{
    const int count = sqlite3_column_count(stmt_);
    // When two result columns share a name, the leftmost wins.
    for (int i = 0; i < count; ++i)
        if (name == sqlite3_column_name(stmt_, i))
            return i;
    throw DatabaseError(SQLITE_ERROR, "no such column in result: " + std::string(name));
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::get_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::get_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::get_text(int column) const
{
    const auto* text = sqlite3_column_text(stmt_, column);
    if (!text)
        return {};
    // The size is asked for after the text, since fetching the text may convert the value and
    // change its length. Using it also keeps embedded zero bytes.
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::get_optional_text(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return get_text(column);
}

std::optional<Bytes> Statement::get_blob(int column) const
{
    if (is_null(column))
        return std::nullopt;
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // SQLite returns a null pointer for a zero-length blob, which must stay distinct from nullopt.
    if (!data || size <= 0)
        return Bytes{};
    return Bytes(data, data + size);
}

namespace {

// Open transactions per connection. Connections belong to one thread, so the
// count is the thread's own: a transaction begun inside another (an
// administrator change around a store call) becomes a savepoint of it.
thread_local std::unordered_map<sqlite3*, int> t_transaction_depth;

} // namespace

Transaction::Transaction(sqlite3* db) : db_(db)
{
    int& depth = t_transaction_depth[db_];
    // The count rises only after the SQL succeeds, so a failed BEGIN leaves the depth as it was.
    exec_sql(db_, depth == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT qv_nested");
    ++depth;
    open_ = true;
}

Transaction::~Transaction()
{
    if (!open_)
        return;
    int& depth = t_transaction_depth[db_];
    if (depth > 1) {
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow. The
        // shared name is enough, as SQLite picks the newest match.
        sqlite3_exec(db_, "ROLLBACK TO qv_nested", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "RELEASE qv_nested", nullptr, nullptr, nullptr);
    } else {
        // Called directly rather than through exec_sql, because an exception leaving a destructor
        // would end the program.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (--depth == 0)
        t_transaction_depth.erase(db_);
}

void Transaction::commit()
{
    int& depth = t_transaction_depth[db_];
    // If this throws, open_ stays true and the destructor rolls back. A released savepoint becomes
    // lasting only when the outermost transaction commits.
    exec_sql(db_, depth > 1 ? "RELEASE qv_nested" : "COMMIT");
    open_ = false;
    if (--depth == 0)
        t_transaction_depth.erase(db_);
}

} // namespace qv
