#pragma once
// Display text for durations and times of day. The time of day honours the
// operator's 12-hour or 24-hour preference. None of these functions throws.

#include <QDateTime>
#include <QTime>

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

// "2h 05m 09s", "5m 09s" or "9s". A negative duration (clock skew) reads as "0s".
std::string format_seconds(std::int64_t total_seconds);

// True for the formats that select the 12-hour clock: "12h", "12", "12-hour" (any letter case).
bool is_12_hour_format(const std::string& time_format);

// Reads "H", "H:M" or "H:M:S" (24-hour clock, whole numbers, surrounding blanks
// ignored); nullopt when the text is not such a time of day.
std::optional<QTime> parse_time_of_day(const std::string& text);

// A time of day as "02:30 PM" / "02:30:25 PM" (12-hour) or "14:30" / "14:30:25" (24-hour).
// Text may be a time ("14:30:25", "2:30 PM"), a date-time ("2026-11-07 14:30:00",
// "2026-11-07T14:30:00") or a placeholder ("", "—", "-", "Offline", "Not Sighted"),
// which gives "—". Text that is no time of day comes back unchanged.
std::string format_time_display(const std::string& value, const std::string& time_format = "12h",
                                bool include_seconds = false);
// An invalid date-time or time counts as absent and gives "—".
std::string format_time_display(const QDateTime& value, const std::string& time_format = "12h",
                                bool include_seconds = false);
std::string format_time_display(const QTime& value, const std::string& time_format = "12h",
                                bool include_seconds = false);

} // namespace qv
