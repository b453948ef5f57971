#pragma once
// Moves the settings an older version kept under keys that are now retired
// onto their current keys. Runs once per open, before the defaults are
// seeded, inside the caller's transaction.

#include <sqlite3.h>

namespace qv {

// For each retired key with a row: its value goes to the current key unless
// that key already has one (the current key was the one in use), and the old
// row is removed, so later writes touch only current keys.
void move_retired_settings(sqlite3* db);

} // namespace qv
