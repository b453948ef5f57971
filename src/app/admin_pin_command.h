#pragma once
// `quorvantel --set-admin-pin`: replaces the administrator PIN from a
// terminal, so a site run by the service alone never keeps the factory PIN.
// The new PIN is read twice from standard input, without echo when that is
// a terminal, and stored the way the window stores a PIN change: hashed, as
// one administrator change with its (masked) row in the trail.

#include <string>

namespace qv {

class DatabaseManager;

// A PIN set from the command line: digits only, at least this many.
inline constexpr int kCommandLinePinMinDigits = 6;

// Why a new PIN typed as `pin` and then `again` is refused; empty when it is accepted.
std::string admin_pin_refusal(const std::string& pin, const std::string& again);

// Stores the PIN as one administrator change. Throws when it cannot be stored.
void store_new_admin_pin(DatabaseManager& db, const std::string& pin);

// True while the stored PIN is still the factory one (a slow check: one hash).
bool factory_admin_pin_in_place(DatabaseManager& db);

// The whole command: reads, checks and stores the PIN, says the outcome on
// standard output (success) or standard error, and returns the exit code (0 or 1).
int run_set_admin_pin(DatabaseManager& db);

} // namespace qv
