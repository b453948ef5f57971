// Ledger queries over the attendance table: a day's records, a person's month
// and the reset of a day.

#include "database/attendance_rows.h"
#include "database/db_manager.h"
#include "database/time_of_day.h"
#include "utils/clock.h"

#include <stdexcept>

namespace qv {

namespace {

// Reads attendance rows by day or by month and clears a day. Dates are compared as yyyy-MM-dd
// text, so a month is matched by its first seven characters, which month_prefix builds. Both
// readers join on employees and turn rows into records the same way.
std::string month_prefix(int year, int month)
{
    // The year limit keeps the result at exactly seven characters: year 2024 and month 3 give
    // "2024-03", the same length as the substr it is compared with.
    if (month < 1 || month > 12 || year < 1 || year > 9999)
        throw std::invalid_argument("No such month: " + std::to_string(year) + "-" + std::to_string(month));
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d", year, month);
    return buffer;
}

} // namespace

std::vector<AttendanceRecord> DatabaseManager::get_attendance_records(const std::optional<std::string>& target_date)
{
    Statement statement(get_connection(), std::string("SELECT ") + kAttendanceColumns +
                                              " FROM attendance a JOIN employees e ON e.id = a.employee_id "
                                              "WHERE a.date = ? ORDER BY a.last_seen DESC");
    // Without a date, the clock's current day is used.
    statement.bind_all(target_date.value_or(iso_day(now().date())));
    std::vector<AttendanceRecord> records;
    while (statement.step())
        records.push_back(read_attendance_record(statement));
    return records;
}

// Returns the number of attendance rows deleted, not counting tracking events. The delete does not
// join on employees, so it also removes and counts rows of deleted employees, which
// get_attendance_records leaves out.
int DatabaseManager::reset_today_attendance(const std::optional<std::string>& target_date)
{
    // Resolved once, so both deletes work on the same day even if midnight passes between them.
    const std::string date = target_date.value_or(iso_day(now().date()));
    sqlite3* db = get_connection();
    Transaction transaction(db);
    Statement(db, "DELETE FROM attendance WHERE date = ?").bind_all(date).run();
    // Must be read before the next delete, which would replace the count.
    const int deleted = sqlite3_changes(db);
    try {
        Statement(db, "DELETE FROM tracking_events WHERE substr(timestamp, 1, 10) = ?").bind_all(date).run();
    } catch (const DatabaseError&) {
        // Tracking events are informational; their clean-up never blocks a reset.
    }
    transaction.commit();
    return deleted;
}

std::vector<AttendanceRecord> DatabaseManager::get_employee_monthly_attendance(std::int64_t employee_id, int year,
                                                                               int month)
{
    Statement statement(get_connection(), std::string("SELECT ") + kAttendanceColumns +
                                              " FROM attendance a JOIN employees e ON e.id = a.employee_id "
                                              "WHERE a.employee_id = ? AND substr(a.date, 1, 7) = ? "
                                              "ORDER BY a.date ASC");
    // A month outside 1 to 12 throws std::invalid_argument here, before the query runs.
    statement.bind_all(employee_id, month_prefix(year, month));
    std::vector<AttendanceRecord> records;
    while (statement.step())
        records.push_back(read_attendance_record(statement));
    return records;
}

} // namespace qv
