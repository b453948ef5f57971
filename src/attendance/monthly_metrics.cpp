#include "attendance/monthly_metrics.h"

#include "attendance/shift_day.h"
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

// The person's workdays of the month up to and including today that have no
// row: the days their roster gives a shift, else Monday to Friday. A row is
// dated by its shift day, so a night that ends the next morning fills the
// evening it started.
int count_absent_workdays(int year, int month, const std::set<std::string>& present_days, const PersonShifts& shifts)
{
    const QDate today = now().date();
    const QDate first(year, month, 1);
    if (first > today)
        return 0;
    const QDate last = (year == today.year() && month == today.month()) ? today : first.addMonths(1).addDays(-1);
    int absent = 0;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const bool workday = shifts.roster ? shifts.on(day).has_value() : day.dayOfWeek() <= 5;
        if (workday && !present_days.contains(iso_day(day)))
            ++absent;
    }
    return absent;
}

// A row's shift on the clock: the person's shift of the row's day, or, on a
// day off or with unreadable times, the default shift's hours (09:00-17:00
// when those do not read either).
struct RowShift {
    QDateTime cutoff; // start plus grace
    QDateTime end;
    bool crosses_midnight = false;

    // A wall-clock time of the row: after midnight on a night shift's next day.
    QDateTime place(const QDate& day, int minutes) const
    {
        const QDateTime at(day, QTime(minutes / 60, minutes % 60));
        const QDateTime window_start = cutoff.addSecs(-kEarlyArrivalAllowanceMinutes * 60);
        return crosses_midnight && at < window_start ? at.addDays(1) : at;
    }
};

RowShift row_shift(DatabaseManager& db, const PersonShifts& shifts, const QDate& day)
{
    if (const auto shift = place_shift(shifts, day))
        return {shift->start.addSecs(shift->shift.schedule.grace_period_mins * 60), shift->end,
                shift->end.date() > shift->start.date()};
    const ShiftSchedule schedule = db.get_shift_schedule();
    const auto minutes_or_default = [](const std::string& text, const SettingKey& key) {
        return minutes_of_day(text).value_or(*minutes_of_day(key.default_text));
    };
    const int start = minutes_or_default(schedule.start_time, setting::kShiftStartTime);
    const int end = minutes_or_default(schedule.end_time, setting::kShiftEndTime);
    const QDateTime midnight(day, QTime(0, 0));
    return {midnight.addSecs((start + schedule.grace_period_mins) * 60LL), midnight.addSecs(end * 60LL), false};
}

} // namespace

MonthlyMetrics monthly_metrics(DatabaseManager& db, std::int64_t employee_id, int year, int month)
{
    MonthlyMetrics metrics;
    metrics.employee_id = employee_id;
    metrics.year = year;
    metrics.month = month;
    metrics.records = db.get_employee_monthly_attendance(employee_id, year, month);

    metrics.max_acceptable_lates = read_whole(db, setting::kMaxAcceptableLates);

    std::set<std::string> present_days;
    std::int64_t active_seconds = 0;
    std::int64_t desk_seconds = 0;
    const PersonShifts shifts = person_shifts(db, employee_id);
    for (const auto& record : metrics.records) {
        present_days.insert(record.date);
        // Late after the shift start plus its grace, early before the shift end:
        // the shift the person worked that shift day, as the statuses follow it.
        const QDate day = QDate::fromString(QString::fromStdString(record.date), Qt::ISODate);
        const RowShift shift = row_shift(db, shifts, day);
        const auto arrived = minutes_of_day(record.first_seen);
        // The ledger writes "Late (+12m)": counted as well as arrivals after the cut-off,
        // so that a shift moved on the policy page still counts the ledger's own late arrivals.
        if (status::is_late_arrival(record.status) ||
            (arrived && shift.place(day, *arrived) > shift.cutoff))
            ++metrics.late_count;
        const auto left = minutes_of_day(record.check_out);
        if (status::is_early_departure(record.status) || (left && shift.place(day, *left) < shift.end))
            ++metrics.early_clockout_count;
        active_seconds += record.total_active_seconds;
        desk_seconds += record.workstation_seconds;
    }
    metrics.days_present = static_cast<int>(metrics.records.size());
    metrics.absent_count = count_absent_workdays(year, month, present_days, shifts);
    metrics.total_active_hours = hours_one_decimal(active_seconds);
    metrics.total_desk_hours = hours_one_decimal(desk_seconds);
    metrics.is_late_threshold_exceeded = metrics.late_count > metrics.max_acceptable_lates;
    return metrics;
}

} // namespace qv
