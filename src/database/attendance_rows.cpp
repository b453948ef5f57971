/*
 * Copies one joined row into an AttendanceRecord by column name, so the order of
 * kAttendanceColumns is free, but its names and aliases, such as employee_name, must match the
 * ones used here. The caller steps the statement; this only reads the current row.
 */
#include "database/attendance_rows.h"

namespace qv {

AttendanceRecord read_attendance_record(const Statement& row)
{
    AttendanceRecord record;
    record.id = row.get_int64("id");
    record.employee_id = row.get_int64("employee_id");
    record.date = row.get_text("date");
    record.first_seen = row.get_text("first_seen");
    record.last_seen = row.get_text("last_seen");
    record.check_out = row.get_text("check_out");
    record.total_active_seconds = row.get_int64("total_active_seconds");
    record.workstation_seconds = row.get_int64("workstation_seconds");
    record.breakroom_seconds = row.get_int64("breakroom_seconds");
    record.status = row.get_text("status");
    // Camera and zone are read as optional, unlike the other text columns.
    record.current_camera = row.get_optional_text("current_camera");
    record.current_zone = row.get_optional_text("current_zone");
    record.alteration_reason = row.get_text("alteration_reason");
    record.employee_name = row.get_text("employee_name");
    record.employee_code = row.get_text("employee_code");
    record.department = row.get_text("department");
    record.role = row.get_text("role");
    return record;
}

} // namespace qv
