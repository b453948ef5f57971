#pragma once
// The directory's "today" is each person's current shift day: a night worker
// still on last night's shift is shown, corrected and reset on that row, not
// on an empty calendar day.

#include "database/db_manager.h"

#include <vector>

namespace qv {

// Each person's row of their current shift day (people without one are left out).
std::vector<AttendanceRecord> current_shift_day_records(DatabaseManager& db);

// Deletes each person's row of their current shift day, and the calendar
// day's tracking events; the number of attendance rows deleted.
int reset_current_shift_days(DatabaseManager& db);

} // namespace qv
