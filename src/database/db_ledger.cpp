// Ledger queries over the attendance table: a day's records, a person's month
// and its metrics, and the reset of a day.

#include "database/attendance_rows.h"
#include "database/attendance_status.h"
#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "database/time_of_day.h"
#include "utils/clock.h"

#include <cmath>
#include <set>
#include <stdexcept>

namespace qv {

namespace {

std::string month_prefix(int year, int month)
{
    if (month < 1 || month > 12 || year < 1 || year > 9999)
        throw std::invalid_argument("No such month: " + std::to_string(year) + "-" + std::to_string(month));
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d", year, month);
    return buffer;
}

double hours_one_decimal(std::int64_t seconds) { return std::round(seconds / 3600.0 * 10.0) / 10.0; }

// Monday-to-Friday days of the month up to and including today that have no row.
int count_absent_weekdays(int year, int month, const std::set<std::string>& present_days)
{
    const QDate today = now().date();
    const QDate first(year, month, 1);
    if (first > today)
        return 0;
    const QDate last = (year == today.year() && month == today.month()) ? today : first.addMonths(1).addDays(-1);
    int absent = 0;
    for (QDate day = first; day <= last; day = day.addDays(1))
        if (day.dayOfWeek() <= 5 && !present_days.contains(iso_day(day)))
            ++absent;
    return absent;
}

} // namespace

std::vector<AttendanceRecord> DatabaseManager::get_attendance_records(const std::optional<std::string>& target_date)
{
    Statement statement(get_connection(), std::string("SELECT ") + kAttendanceColumns +
                                              " FROM attendance a JOIN employees e ON e.id = a.employee_id "
                                              "WHERE a.date = ? ORDER BY a.last_seen DESC");
    statement.bind_all(target_date.value_or(iso_day(now().date())));
    std::vector<AttendanceRecord> records;
    while (statement.step())
        records.push_back(read_attendance_record(statement));
    return records;
}

int DatabaseManager::reset_today_attendance(const std::optional<std::string>& target_date)
{
    const std::string date = target_date.value_or(iso_day(now().date()));
    sqlite3* db = get_connection();
    Transaction transaction(db);
    Statement(db, "DELETE FROM attendance WHERE date = ?").bind_all(date).run();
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
    statement.bind_all(employee_id, month_prefix(year, month));
    std::vector<AttendanceRecord> records;
    while (statement.step())
        records.push_back(read_attendance_record(statement));
    return records;
}

MonthlyMetrics DatabaseManager::get_employee_monthly_metrics(std::int64_t employee_id, int year, int month)
{
    MonthlyMetrics metrics;
    metrics.employee_id = employee_id;
    metrics.year = year;
    metrics.month = month;
    metrics.records = get_employee_monthly_attendance(employee_id, year, month);

    // Late after the shift start plus its grace, early before the shift end:
    // the same schedule the clock-in and clock-out statuses follow.
    const ShiftSchedule schedule = get_shift_schedule();
    const auto default_minutes = [](const SettingKey& key) { return *minutes_of_day(key.default_text); };
    const int late_cutoff = minutes_of_day(schedule.start_time).value_or(default_minutes(setting::kShiftStartTime)) +
                            schedule.grace_period_mins;
    const int office_end = minutes_of_day(schedule.end_time).value_or(default_minutes(setting::kShiftEndTime));
    metrics.max_acceptable_lates = read_whole(*this, setting::kMaxAcceptableLates);

    std::set<std::string> present_days;
    std::int64_t active_seconds = 0;
    std::int64_t desk_seconds = 0;
    for (const auto& record : metrics.records) {
        present_days.insert(record.date);
        const auto arrived = minutes_of_day(record.first_seen);
        // The engine writes "Late (+12m)": counted as well as arrivals after the cut-off,
        // so that a shift moved on the policy page still counts the engine's own late arrivals.
        if (status::is_late_arrival(record.status) || (arrived && *arrived > late_cutoff))
            ++metrics.late_count;
        const auto left = minutes_of_day(record.check_out);
        if (status::is_early_departure(record.status) || (left && *left < office_end))
            ++metrics.early_clockout_count;
        active_seconds += record.total_active_seconds;
        desk_seconds += record.workstation_seconds;
    }
    metrics.days_present = static_cast<int>(metrics.records.size());
    metrics.absent_count = count_absent_weekdays(year, month, present_days);
    metrics.total_active_hours = hours_one_decimal(active_seconds);
    metrics.total_desk_hours = hours_one_decimal(desk_seconds);
    metrics.is_late_threshold_exceeded = metrics.late_count > metrics.max_acceptable_lates;
    return metrics;
}

} // namespace qv
