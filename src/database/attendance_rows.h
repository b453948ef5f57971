#pragma once
// Reading attendance rows (joined with their employee) into records.

#include "database/models.h"
#include "database/sqlite_statement.h"

namespace qv {

// Columns every ledger query selects, joined with the employee.
inline constexpr const char* kAttendanceColumns =
    "a.id, a.employee_id, a.date, a.first_seen, a.last_seen, a.check_out, a.total_active_seconds, "
    "a.workstation_seconds, a.breakroom_seconds, a.status, a.current_camera, a.current_zone, "
    "a.alteration_reason, e.name AS employee_name, e.code AS employee_code, e.department, e.role";

// Reads the current row of a statement that selected kAttendanceColumns.
AttendanceRecord read_attendance_record(const Statement& row);

} // namespace qv
