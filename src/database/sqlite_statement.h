#pragma once
// Small RAII layer over the SQLite C API: prepared statements with bound
// parameters only, typed column access by index or name, and a transaction
// guard that rolls back unless committed. SQLite failures throw DatabaseError.

#include "database/models.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; } // extended result code
    bool is_constraint() const { return (code_ & 0xff) == SQLITE_CONSTRAINT; }

private:
    int code_;
};

[[noreturn]] void throw_sqlite_error(sqlite3* db, int rc, std::string_view context);

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using ConnectionHandle = std::unique_ptr<sqlite3, ConnectionCloser>;

// Runs SQL text without parameters (schema, pragmas, transaction control).
void exec_sql(sqlite3* db, const char* sql);

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are 1-based, as in SQLite.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const Bytes& value);
    Statement& bind(int index, std::nullopt_t);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value)
    {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }

    // Binds every argument in order, starting at parameter 1.
    template <class... Args>
    Statement& bind_all(const Args&... args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row: true while a row is available.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    int column_index(std::string_view name) const; // throws when the column does not exist
    bool is_null(int column) const;
    std::int64_t get_int64(int column) const;
    double get_double(int column) const;
    std::string get_text(int column) const; // NULL reads as ""
    std::optional<std::string> get_optional_text(int column) const;
    std::optional<Bytes> get_blob(int column) const;

    std::int64_t get_int64(std::string_view column) const { return get_int64(column_index(column)); }
    double get_double(std::string_view column) const { return get_double(column_index(column)); }
    std::string get_text(std::string_view column) const { return get_text(column_index(column)); }
    std::optional<std::string> get_optional_text(std::string_view column) const
    {
        return get_optional_text(column_index(column));
    }
    std::optional<Bytes> get_blob(std::string_view column) const { return get_blob(column_index(column)); }
    bool is_null(std::string_view column) const { return is_null(column_index(column)); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE takes the write lock up front, so a read-then-write sequence
// inside it cannot be overtaken by another connection.
class Transaction {
public:
    explicit Transaction(sqlite3* db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    sqlite3* db_;
    bool open_ = false;
};

} // namespace qv
