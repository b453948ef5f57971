#pragma once
// Small rules of the personnel directory that other pages reuse: duration
// text, the on-floor test, portrait initials and the card grid's columns.

#include "database/models.h"

#include <QString>

#include <cstdint>

namespace qv {

// "0s" for 0 or less; "{h}h {mm}m {ss}s", "{m}m {ss}s" or "{s}s".
QString format_duration(std::int64_t seconds);

// On the floor: today's record exists, has no check-out and is not a
// departure, "Absent" or "Offline". A null record is away.
bool is_attendance_record_active(const AttendanceRecord* record);

// The first letter of every blank-separated word of the name ("Staff" when
// empty); for a name of blanks only, the first two characters of the code
// ("EM" when that is empty). Upper-cased, at most two characters.
QString initials_for(const QString& name, const QString& code);

// Card columns for a viewport width: below 380 px the tab's width less 40
// decides, but never less than 960; then one column per 380 px, 1 to 4.
int card_grid_columns(int viewport_width, int tab_width);

} // namespace qv
