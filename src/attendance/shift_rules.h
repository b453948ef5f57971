#pragma once
// How an arrival and a departure are classified against a shift. The rules
// measure in elapsed time between moments placed on the clock, so a shift
// that crosses midnight, or a night on which the clocks change, is measured
// by the time that really passed.

#include "database/db_manager.h"

#include <QDateTime>

#include <cstdint>
#include <string>

namespace qv {

struct ArrivalStatus {
    std::string status;
    int late_minutes = 0;
    std::string compliance_label;
};

// "Present" up to the shift start plus its grace, else "Late (+Nm)"; the
// arrival's seconds are ignored.
ArrivalStatus classify_arrival_at(const ShiftSchedule& schedule, const QDateTime& shift_start,
                                  const QDateTime& arrival);
// The same with times of day of one day; an unreadable start or arrival time counts as on time.
ArrivalStatus classify_arrival(const ShiftSchedule& schedule, const std::string& arrival_time);

// The departure at `moment` from a shift that ends at `shift_end`, after `total_active_seconds`.
std::string classify_departure_at(const ShiftSchedule& schedule, const QDateTime& shift_end, const QDateTime& moment,
                                  std::int64_t total_active_seconds);
// The same with a time of day ("HH:MM:SS") of the day the shift ends.
std::string classify_departure(const ShiftSchedule& schedule, const std::string& time,
                               std::int64_t total_active_seconds);
// A clock-out without a clock-in (a one-second day at the checkout point).
std::string classify_departure_without_arrival_at(const QDateTime& shift_end, const QDateTime& moment);
std::string classify_departure_without_arrival(const ShiftSchedule& schedule, const std::string& time);

} // namespace qv
