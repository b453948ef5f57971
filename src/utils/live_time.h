#pragma once
// The "live" active time of a person who may still be clocked in: it grows with
// the wall clock from clock-in until clock-out and is never shown lower than
// the seconds already accumulated.

#include <cstdint>
#include <string>

namespace qv {

// first_seen and check_out are times of day "HH:MM:SS" as stored in attendance
// rows; target_date is the row's ISO day (empty means today). Never throws.
std::int64_t calculate_live_active_seconds(const std::string& first_seen, const std::string& check_out = "",
                                           std::int64_t base_seconds = 0, const std::string& target_date = "");

} // namespace qv
