#pragma once
// Which shift, and so which ledger row, a moment belongs to. A sighting
// belongs to the shift whose window (its start less the early-arrival
// allowance, to its end plus the overtime allowance) contains it, and the
// row is dated the day that shift started: a night worker's arrival at 21:55
// and departure at 06:05 are one row. A moment in no window of the person's
// shifts belongs to the calendar day, marked outside shift.

#include "database/shift_store.h"

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <optional>

namespace qv {

inline constexpr int kEarlyArrivalAllowanceMinutes = 3 * 60;
inline constexpr int kOvertimeAllowanceMinutes = 6 * 60;

// A person's shift of one day on the clock. An end at or before the start is
// on the next day.
struct PlacedShift {
    QDate day;
    ShiftRecord shift;
    QDateTime start;
    QDateTime end;
};

// The shift the person works on `day` on the clock; nullopt on a day off or
// for a shift whose times do not read.
std::optional<PlacedShift> place_shift(const PersonShifts& shifts, const QDate& day);

struct ShiftDay {
    QDate day;                        // the row's date
    std::optional<PlacedShift> shift; // nothing: outside shift
    ShiftSchedule schedule;           // the rules the row follows
};

// The shift day of `moment` for the person. `is_open(day)` tells whether the
// person is clocked in on that day's row: where two windows meet, the shift
// the person is still on keeps them.
ShiftDay shift_day_of(DatabaseManager& db, std::int64_t employee_id, const QDateTime& moment,
                      const std::function<bool(const QDate&)>& is_open);

} // namespace qv
