#pragma once
// The database schema: tables and indexes as created on a new file, and the
// in-place upgrade steps for files made by older versions.

#include <sqlite3.h>

namespace qv::schema {

// Creates every missing table and index, then adds the columns that older
// databases lack. Existing tables and rows are left as they are.
void create_and_upgrade(sqlite3* db);

} // namespace qv::schema
