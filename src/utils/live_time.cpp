#include "utils/live_time.h"

#include "utils/clock.h"
#include "utils/time_format.h"

#include <algorithm>

namespace qv {

namespace {

constexpr const char* kEmDash = "—";

bool is_missing(const std::string& text) { return text.empty() || text == kEmDash || text == "-"; }

// Both times sit on the same (today's) date, so their difference is a
// difference of seconds since midnight; a time before clock-in gives 0.
std::int64_t seconds_between(const QTime& from, const QTime& to)
{
    return std::max<std::int64_t>(0, from.secsTo(to));
}

} // namespace

std::int64_t calculate_live_active_seconds(const std::string& first_seen, const std::string& check_out,
                                           std::int64_t base_seconds, const std::string& target_date)
{
    const std::int64_t floor_seconds = std::max<std::int64_t>(0, base_seconds);
    if (is_missing(first_seen))
        return floor_seconds;
    const auto clock_in = parse_time_of_day(first_seen);
    if (!clock_in)
        return floor_seconds;

    // Any text that begins with an em dash is a placeholder, not a clock-out.
    const bool clocked_out = !is_missing(check_out) && check_out.rfind(kEmDash, 0) != 0;
    if (clocked_out) {
        const auto clock_out = parse_time_of_day(check_out);
        if (!clock_out)
            return floor_seconds;
        return std::max(base_seconds, seconds_between(*clock_in, *clock_out));
    }

    const QDateTime now = qv::now();
    const bool is_today = target_date.empty() || target_date == now.date().toString(Qt::ISODate).toStdString();
    if (!is_today)
        return floor_seconds;
    return std::max(base_seconds, seconds_between(*clock_in, now.time()));
}

} // namespace qv
