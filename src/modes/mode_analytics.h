#pragma once
// The fixed analytics figures of each sector mode: its five categories (the
// department filter and the demonstration people), its hourly activity
// profile with the chart colour, and its four top zones. An id without its
// own entry uses the office figures (categories: a general pair).

#include <array>
#include <span>
#include <string_view>

namespace qv {

struct HourlyBar {
    std::string_view hour; // "08:00" ... "19:00"
    int value = 0;
};

struct HourlyProfile {
    std::string_view colour; // "#2563EB"
    std::array<HourlyBar, 12> bars;
};

struct ZoneUtilisation {
    std::string_view name;
    int percent = 0;
    std::string_view note;
};

// The categories of mode_id, in order (five for every mode of the table).
std::span<const std::string_view> mode_categories(std::string_view mode_id);
const HourlyProfile& mode_hourly_profile(std::string_view mode_id);
const std::array<ZoneUtilisation, 4>& mode_zones(std::string_view mode_id);

} // namespace qv
