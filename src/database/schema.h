#pragma once
// The database schema: tables and indexes as created on a new file, and the
// in-place upgrade steps for files made by older versions.

#include <sqlite3.h>

#include <stdexcept>

namespace qv::schema {

// The schema this build writes, kept in the file's user_version. A file of a
// later version is refused before anything in it changes: this build would
// not keep what it does not know.
inline constexpr int kSchemaVersion = 4; // 2: clock_evidence; 3: outbox event identities; 4: shifts

class NewerSchemaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates every missing table and index, then adds the columns that older
// databases lack. Existing tables and rows are left as they are. Throws
// NewerSchemaError, changing nothing, for a file of a later schema. True when
// the file held no table before: a new database.
bool create_and_upgrade(sqlite3* db);

} // namespace qv::schema
