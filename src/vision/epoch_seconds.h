#pragma once
// "Now" as seconds since the epoch, read from the process clock so that tests
// can stand time still and step it (gaze runs, vote timing, cooldowns,
// walking agents).

#include "utils/clock.h"

namespace qv {

inline double epoch_seconds() { return static_cast<double>(now().toMSecsSinceEpoch()) / 1000.0; }

// Times are doubles near 1.7e9, where one step of the type is about 2.4e-7 s;
// boundaries such as "at most 0.4 s" compare with this much slack so that a
// gap of exactly 0.4 s on the clock counts as 0.4 s.
inline constexpr double kTimeSlack = 1e-6;

} // namespace qv
