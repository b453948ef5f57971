#include "attendance/shift_rules.h"

#include "database/attendance_status.h"
#include "database/time_of_day.h"

#include <algorithm>

namespace qv {

ArrivalStatus classify_arrival(const ShiftSchedule& schedule, const std::string& arrival_time)
{
    const ArrivalStatus on_time{std::string(status::kPresent), 0, "On Time"};
    const auto start = minutes_of_day(schedule.start_time);
    const auto arrival = minutes_of_day(arrival_time);
    if (!start || !arrival)
        return on_time;
    if (*arrival <= *start + schedule.grace_period_mins)
        return on_time;
    const int late = std::max(1, *arrival - *start);
    const std::string label = status::late_by(late);
    return {label, late, label};
}

std::string classify_departure(const ShiftSchedule& schedule, const std::string& time,
                               std::int64_t total_active_seconds)
{
    const auto shift_end = minutes_of_day(schedule.end_time);
    const auto half_day_seconds = static_cast<std::int64_t>(schedule.half_day_hours * 3600);
    const int now_minutes = minutes_of_day(time).value_or(0);
    if (!shift_end)
        return std::string(status::kLeft);
    if (total_active_seconds < half_day_seconds)
        return std::string(status::kHalfDay);
    if (now_minutes < *shift_end - 15)
        return status::early_departure_by(std::max(1, *shift_end - now_minutes));
    if (now_minutes >= *shift_end + 30)
        return status::overtime_by(now_minutes - *shift_end);
    return std::string(status::kLeft);
}

std::string classify_departure_without_arrival(const ShiftSchedule& schedule, const std::string& time)
{
    return std::string(time.substr(0, 5) < schedule.end_time ? status::kEarlyDeparture : status::kLeft);
}

} // namespace qv
