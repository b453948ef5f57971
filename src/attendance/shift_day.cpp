/*
 * Picks the row date and rules for a moment by laying the person's shifts of three neighbouring
 * days on the clock and keeping those whose window holds it. place_shift builds the candidates,
 * in_window filters them, and is_open, then distance, settles an overlap. The result holds copies,
 * so it does not depend on the local candidate list.
 */
#include "attendance/shift_day.h"

#include "database/time_of_day.h"

#include <limits>
#include <vector>

namespace qv {

namespace {

QDateTime placed(const QDate& day, int minutes_of_day)
{
    return QDateTime(day, QTime(minutes_of_day / 60, minutes_of_day % 60));
}

bool in_window(const PlacedShift& shift, const QDateTime& moment)
{
    return moment >= shift.start.addSecs(-kEarlyArrivalAllowanceMinutes * 60) &&
           moment <= shift.end.addSecs(kOvertimeAllowanceMinutes * 60);
}

// Seconds from the moment to the shift's own hours; 0 inside them.
qint64 distance(const PlacedShift& shift, const QDateTime& moment)
{
    if (moment < shift.start)
        return moment.secsTo(shift.start);
    if (moment > shift.end)
        return shift.end.secsTo(moment);
    return 0;
}

} // namespace

std::optional<PlacedShift> place_shift(const PersonShifts& shifts, const QDate& day)
{
    auto shift = shifts.on(day);
    if (!shift)
        return std::nullopt;
    const auto start = minutes_of_day(shift->schedule.start_time);
    const auto end = minutes_of_day(shift->schedule.end_time);
    if (!start || !end)
        return std::nullopt;
    // Shift times of 22:00 and 06:00 give 1320 and 360 minutes; 360 <= 1320 puts the end on the
    // next day.
    PlacedShift placed_shift{day, std::move(*shift), placed(day, *start), placed(*end <= *start ? day.addDays(1) : day, *end)};
    return placed_shift;
}

ShiftDay shift_day_of(DatabaseManager& db, std::int64_t employee_id, const QDateTime& moment,
                      const std::function<bool(const QDate&)>& is_open)
{
    const QDate calendar_day = moment.date();
    const PersonShifts shifts = person_shifts(db, employee_id);
    std::vector<PlacedShift> candidates;
    // Yesterday covers a night shift still running after midnight; tomorrow covers a 01:00 start,
    // whose window opens at 22:00 the evening before.
    for (const int offset : {-1, 0, 1})
        if (auto shift = place_shift(shifts, calendar_day.addDays(offset)); shift && in_window(*shift, moment))
            candidates.push_back(std::move(*shift));

    if (candidates.empty()) {
        // Outside shift: the calendar day, under the rules of the person's shift
        // (the default one on a day off).
        auto shift = shifts.on(calendar_day);
        return {calendar_day, std::nullopt, shift ? shift->schedule : db.get_shift_schedule()};
    }
    const PlacedShift* chosen = nullptr;
    // Candidates run in day order, so the earliest open day wins; with a single candidate is_open
    // is not asked.
    for (const auto& candidate : candidates)
        if (candidates.size() > 1 && is_open(candidate.day)) {
            chosen = &candidate;
            break;
        }
    // At 11:30 a shift that ended at 06:00 is 19800 s away and one starting at 14:00 is 9000 s
    // away, so the second wins. A tie keeps the earlier day.
    if (!chosen) {
        qint64 nearest = std::numeric_limits<qint64>::max();
        for (const auto& candidate : candidates)
            if (const qint64 d = distance(candidate, moment); d < nearest) {
                nearest = d;
                chosen = &candidate;
            }
    }
    return {chosen->day, *chosen, chosen->shift.schedule};
}

} // namespace qv
