#pragma once
// What the ledger keeps about a row beyond its wall-clock times: the moment
// of its first sighting (durations are measured from it in elapsed time, so a
// night on which the clocks change counts the hours that really passed) and
// whether it was opened outside every shift of its person.

#include "database/db_manager.h"

#include <cstdint>
#include <string>

namespace qv {

// Called inside the transaction that inserted the row.
void note_row_opening(DatabaseManager& db, std::int64_t attendance_id, const std::string& first_seen_at,
                      bool outside_shift);
// The row's first sighting as the contract writes moments; empty for rows
// made before it was kept, or by an administrator.
std::string row_first_seen_at(DatabaseManager& db, std::int64_t attendance_id);
bool row_outside_shift(DatabaseManager& db, std::int64_t attendance_id);

} // namespace qv
