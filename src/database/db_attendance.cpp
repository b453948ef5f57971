// The attendance table's rows as the ledger reads and writes them, and the
// shift schedule as stored settings. The rules that decide what to write
// live in src/attendance; each call here runs on the calling thread's
// connection, so inside the caller's transaction when one is open.

#include "database/db_manager.h"
#include "settings/setting_values.h"

#include "utils/text.h"

#include <cmath>

namespace qv {

ShiftSchedule DatabaseManager::get_shift_schedule()
{
    ShiftSchedule schedule;
    schedule.shift_name = read_text(*this, setting::kShiftName);
    schedule.start_time = read_text(*this, setting::kShiftStartTime);
    schedule.end_time = read_text(*this, setting::kShiftEndTime);
    // Numbers that do not read keep their defaults rather than breaking every sighting.
    schedule.grace_period_mins = read_whole(*this, setting::kShiftGracePeriodMins);
    schedule.half_day_hours = read_number(*this, setting::kShiftHalfDayHours);
    schedule.overtime_hours = read_number(*this, setting::kShiftOvertimeHours);
    return schedule;
}

void DatabaseManager::save_shift_schedule(const std::string& shift_name, const std::string& start_time,
                                          const std::string& end_time, int grace_period_mins, double half_day_hours,
                                          double overtime_hours)
{
    // Trimmed before the tests for empty below, so a field of blanks only is stored as the
    // setting's default text.
    const std::string name = trimmed(shift_name);
    const std::string start = trimmed(start_time);
    const std::string end = trimmed(end_time);
    // Tested before the transaction opens, so a NaN or infinite value leaves all the settings as
    // they were. The grace period is an int and needs no such test.
    if (!std::isfinite(half_day_hours) || !std::isfinite(overtime_hours))
        throw std::invalid_argument("Shift hours must be numbers.");
    sqlite3* db = get_connection();
    // The six settings belong together: a reader must not find a new start time beside an old end
    // time. set_setting joins in because it works on this thread's connection.
    Transaction transaction(db);
    set_setting(setting::kShiftName.name, name.empty() ? setting::kShiftName.default_text : name);
    set_setting(setting::kShiftStartTime.name, start.empty() ? setting::kShiftStartTime.default_text : start);
    set_setting(setting::kShiftEndTime.name, end.empty() ? setting::kShiftEndTime.default_text : end);
    set_setting(setting::kShiftGracePeriodMins.name, number_text(setting::kShiftGracePeriodMins, grace_period_mins));
    set_setting(setting::kShiftHalfDayHours.name, number_text(setting::kShiftHalfDayHours, half_day_hours));
    set_setting(setting::kShiftOvertimeHours.name, number_text(setting::kShiftOvertimeHours, overtime_hours));
    transaction.commit();
}

// Returns at most one row, since the table holds one per employee and date; the administrator's
// upsert relies on the same key. The current camera and zone are not selected, yet
// update_attendance_sighting writes both, so a caller that passes this record on has to fill them
// in first.
std::optional<AttendanceRecord> DatabaseManager::attendance_day_row(std::int64_t employee_id, const std::string& date)
{
    Statement statement(get_connection(),
                        "SELECT id, first_seen, last_seen, check_out, total_active_seconds, workstation_seconds, "
                        "breakroom_seconds, status FROM attendance WHERE employee_id = ? AND date = ?");
    statement.bind_all(employee_id, date);
    if (!statement.step())
        return std::nullopt;
    AttendanceRecord row;
    row.id = statement.get_int64("id");
    row.employee_id = employee_id;
    row.date = date;
    row.first_seen = statement.get_text("first_seen");
    row.last_seen = statement.get_text("last_seen");
    row.check_out = statement.get_text("check_out");
    row.total_active_seconds = statement.get_int64("total_active_seconds");
    row.workstation_seconds = statement.get_int64("workstation_seconds");
    row.breakroom_seconds = statement.get_int64("breakroom_seconds");
    row.status = statement.get_text("status");
    return row;
}

// Returns the new row's id, or nothing when a constraint refuses the row, as when the day's row
// already exists. The caller's record is const and does not receive the id. After an empty result
// attendance_day_row can fetch the row that was there first.
std::optional<std::int64_t> DatabaseManager::insert_attendance_row(const AttendanceRecord& row)
{
    sqlite3* db = get_connection();
    Statement insert(db,
                     "INSERT INTO attendance (employee_id, date, first_seen, last_seen, check_out, "
                     "total_active_seconds, workstation_seconds, breakroom_seconds, status, current_camera, "
                     "current_zone, alteration_reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '')");
    insert.bind_all(row.employee_id, row.date, row.first_seen, row.last_seen, row.check_out, row.total_active_seconds,
                    row.workstation_seconds, row.breakroom_seconds, row.status, row.current_camera, row.current_zone);
    try {
        insert.run();
    } catch (const DatabaseError& error) {
        // Only a constraint is an expected outcome; a full disk or a locked database still reaches
        // the caller as an exception.
        if (!error.is_constraint())
            throw;
        return std::nullopt;
    }
    return sqlite3_last_insert_rowid(db);
}

// Writes whole totals, not increments: the caller adds the new seconds to the row it has read.
// Reading and writing therefore belong in one transaction, or seconds added in between are
// overwritten. The arrival and the check-out are not touched, so a sighting cannot move either.
void DatabaseManager::update_attendance_sighting(const AttendanceRecord& row)
{
    Statement update(get_connection(),
                     "UPDATE attendance SET last_seen = ?, total_active_seconds = ?, workstation_seconds = ?, "
                     "breakroom_seconds = ?, status = ?, current_camera = ?, current_zone = ? WHERE id = ?");
    // The id must be set, as it is in a record from attendance_day_row; dereferencing an empty
    // optional is undefined.
    update.bind_all(row.last_seen, row.total_active_seconds, row.workstation_seconds, row.breakroom_seconds,
                    row.status, row.current_camera, row.current_zone, *row.id);
    update.run();
}

// The check-out time is bound twice because it also becomes last_seen, so the day ends at one
// moment in both columns. The workstation and breakroom seconds keep their last values, and the
// total is replaced by the one given.
void DatabaseManager::close_attendance_row(std::int64_t attendance_id, const std::string& check_out,
                                           const std::string& status, std::int64_t total_active_seconds)
{
    Statement update(get_connection(), "UPDATE attendance SET check_out = ?, last_seen = ?, status = ?, "
                                       "total_active_seconds = ? WHERE id = ?");
    update.bind_all(check_out, check_out, status, total_active_seconds, attendance_id).run();
}

// An unknown employee gives an empty string, which a caller cannot tell from a stored empty code.
std::string DatabaseManager::employee_code(std::int64_t employee_id)
{
    Statement statement(get_connection(), "SELECT code FROM employees WHERE id = ?");
    statement.bind_all(employee_id);
    return statement.step() ? statement.get_text(0) : std::string();
}

} // namespace qv
