/*
 * Turns the gap between a shift boundary and a clock time into a status text. The functions ending
 * in _at work on full moments; two of the time-of-day variants put both times on one reference day
 * and pass them on, while the departure without arrival compares text instead. Moments lose their
 * seconds before they are measured.
 */
#include "attendance/shift_rules.h"

#include "database/attendance_status.h"
#include "database/time_of_day.h"

#include <algorithm>

namespace qv {

namespace {

// Any one day serves to compare two times of day of the same day.
const QDate kReferenceDay(2000, 1, 3);

QDateTime on_reference_day(int minutes_of_day)
{
    return QDateTime(kReferenceDay, QTime(minutes_of_day / 60, minutes_of_day % 60));
}

QDateTime to_the_minute(const QDateTime& moment)
{
    return moment.addMSecs(-(moment.time().second() * 1000LL + moment.time().msec()));
}

// Whole minutes from `from` to `to`, rounded towards zero.
int minutes_between(const QDateTime& from, const QDateTime& to) { return static_cast<int>(from.secsTo(to) / 60); }

} // namespace

ArrivalStatus classify_arrival_at(const ShiftSchedule& schedule, const QDateTime& shift_start,
                                  const QDateTime& arrival)
{
    const int late = minutes_between(shift_start, to_the_minute(arrival));
    // With a 09:00 start and 10 minutes of grace, 09:10:59 counts as 10 and is on time, while
    // 09:11:00 is late by 11: lateness runs from the start, not from the end of the grace. An
    // early arrival gives a negative count and passes here.
    if (late <= schedule.grace_period_mins)
        return {std::string(status::kPresent), 0, "On Time"};
    const int minutes = std::max(1, late);
    const std::string label = status::late_by(minutes);
    return {label, minutes, label};
}

ArrivalStatus classify_arrival(const ShiftSchedule& schedule, const std::string& arrival_time)
{
    const auto start = minutes_of_day(schedule.start_time);
    const auto arrival = minutes_of_day(arrival_time);
    if (!start || !arrival)
        return {std::string(status::kPresent), 0, "On Time"};
    return classify_arrival_at(schedule, on_reference_day(*start), on_reference_day(*arrival));
}

std::string classify_departure_at(const ShiftSchedule& schedule, const QDateTime& shift_end, const QDateTime& moment,
                                  std::int64_t total_active_seconds)
{
    const auto half_day_seconds = static_cast<std::int64_t>(schedule.half_day_hours * 3600);
    // Too few active hours outrank the clock: a half day is reported even when the person left
    // after the shift end.
    if (total_active_seconds < half_day_seconds)
        return std::string(status::kHalfDay);
    const int after_end = minutes_between(shift_end, to_the_minute(moment));
    // Leaving 15 minutes early is still a normal departure and 16 is early; overtime begins at 30
    // and reports all the minutes since the end.
    if (after_end < -15)
        return status::early_departure_by(std::max(1, -after_end));
    if (after_end >= 30)
        return status::overtime_by(after_end);
    return std::string(status::kLeft);
}

std::string classify_departure(const ShiftSchedule& schedule, const std::string& time,
                               std::int64_t total_active_seconds)
{
    // Without a readable end the half-day check is skipped too.
    const auto shift_end = minutes_of_day(schedule.end_time);
    if (!shift_end)
        return std::string(status::kLeft);
    return classify_departure_at(schedule, on_reference_day(*shift_end),
                                 on_reference_day(minutes_of_day(time).value_or(0)), total_active_seconds);
}

std::string classify_departure_without_arrival_at(const QDateTime& shift_end, const QDateTime& moment)
{
    // There is no 15-minute tolerance here: one minute before the end is already early.
    return std::string(to_the_minute(moment) < shift_end ? status::kEarlyDeparture : status::kLeft);
}

std::string classify_departure_without_arrival(const ShiftSchedule& schedule, const std::string& time)
{
    // Text order equals clock order only for zero-padded times, and end_time must be "HH:MM",
    // since "17:00" sorts before "17:00:00".
    return std::string(time.substr(0, 5) < schedule.end_time ? status::kEarlyDeparture : status::kLeft);
}

} // namespace qv
