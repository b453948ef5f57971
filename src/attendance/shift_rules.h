#pragma once
// How an arrival and a departure are classified against the shift schedule.

#include "database/db_manager.h"

#include <cstdint>
#include <string>

namespace qv {

struct ArrivalStatus {
    std::string status;
    int late_minutes = 0;
    std::string compliance_label;
};

// "Present" up to the shift start plus its grace, else "Late (+Nm)"; an
// unreadable start or arrival time counts as on time.
ArrivalStatus classify_arrival(const ShiftSchedule& schedule, const std::string& arrival_time);

// The departure at `time` ("HH:MM:SS") of a day that has `total_active_seconds`.
std::string classify_departure(const ShiftSchedule& schedule, const std::string& time,
                               std::int64_t total_active_seconds);
// A clock-out without a clock-in (a one-second day at the checkout point).
std::string classify_departure_without_arrival(const ShiftSchedule& schedule, const std::string& time);

} // namespace qv
