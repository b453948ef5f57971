#include "attendance/monthly_metrics.h"

#include "database/attendance_status.h"
#include "database/db_manager.h"
#include "database/time_of_day.h"
#include "settings/setting_values.h"
#include "utils/clock.h"

#include <cmath>
#include <set>

namespace qv {

namespace {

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

MonthlyMetrics monthly_metrics(DatabaseManager& db, std::int64_t employee_id, int year, int month)
{
    MonthlyMetrics metrics;
    metrics.employee_id = employee_id;
    metrics.year = year;
    metrics.month = month;
    metrics.records = db.get_employee_monthly_attendance(employee_id, year, month);

    // Late after the shift start plus its grace, early before the shift end:
    // the same schedule the clock-in and clock-out statuses follow.
    const ShiftSchedule schedule = db.get_shift_schedule();
    const auto default_minutes = [](const SettingKey& key) { return *minutes_of_day(key.default_text); };
    const int late_cutoff = minutes_of_day(schedule.start_time).value_or(default_minutes(setting::kShiftStartTime)) +
                            schedule.grace_period_mins;
    const int office_end = minutes_of_day(schedule.end_time).value_or(default_minutes(setting::kShiftEndTime));
    metrics.max_acceptable_lates = read_whole(db, setting::kMaxAcceptableLates);

    std::set<std::string> present_days;
    std::int64_t active_seconds = 0;
    std::int64_t desk_seconds = 0;
    for (const auto& record : metrics.records) {
        present_days.insert(record.date);
        const auto arrived = minutes_of_day(record.first_seen);
        // The ledger writes "Late (+12m)": counted as well as arrivals after the cut-off,
        // so that a shift moved on the policy page still counts the ledger's own late arrivals.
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
