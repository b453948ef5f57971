/*
 * Turns durations and times of day into display text. Text input is trimmed, checked for a
 * placeholder, then parsed as a 12-hour or 24-hour clock into a QTime, which render() writes out
 * in the chosen format. The QDateTime overload passes its time part to the QTime overload, and
 * that one shares render() with the text path. A failed parse travels as nullopt, and the text
 * overload answers it with the caller's own value.
 */
#include "utils/time_format.h"

#include "utils/text.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace qv {

namespace {

constexpr const char* kEmDash = "—";

// A non-negative whole number of at most 4 digits (blanks around it allowed).
std::optional<int> parse_whole(std::string_view text)
{
    text = trimmed_view(text);
    // Four digits at most keep the sum below 10000, so it cannot overflow; limits such as minutes
    // under 60 are left to QTime::isValid().
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Empty parts are kept: "14::30" gives "14", "" and "30", and empty text gives one empty part,
// which parse_whole() rejects. The parts are views and must not outlive the text.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto pos = text.find(separator, start);
        parts.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos)
            return parts;
        start = pos + 1;
    }
}

// Expects trimmed text; the words match in exactly this letter case.
bool is_placeholder(std::string_view text)
{
    return text.empty() || text == kEmDash || text == "-" || text == "Offline" || text == "Not Sighted";
}

// "h:mm AM" or "h:mm:ss PM" (hours 1 to 12) as a 24-hour time of day.
std::optional<QTime> parse_12_hour(std::string_view text)
{
    const std::string upper = upper_case(text);
    // upper_case() keeps the length, so a position in upper fits text as well. No blank is needed
    // before the period: "2:30PM" splits into "2:30" and "PM".
    const auto period_pos = upper.size() >= 2 ? upper.size() - 2 : std::string::npos;
    if (period_pos == std::string::npos)
        return std::nullopt;
    const std::string_view period = std::string_view(upper).substr(period_pos);
    if (period != "AM" && period != "PM")
        return std::nullopt;
    const auto clock_parts = split(trimmed_view(text.substr(0, period_pos)), ':');
    if (clock_parts.size() < 2 || clock_parts.size() > 3)
        return std::nullopt;
    const auto hour = parse_whole(clock_parts[0]);
    const auto minute = parse_whole(clock_parts[1]);
    const auto second = clock_parts.size() == 3 ? parse_whole(clock_parts[2]) : std::optional<int>(0);
    if (!hour || !minute || !second || *hour < 1 || *hour > 12)
        return std::nullopt;
    // 12 counts as 0 before the afternoon half is added: 12 AM gives 0, 12 PM gives 12, and 2 PM
    // gives 2 + 12 = 14.
    const int hour24 = (*hour % 12) + (period == "PM" ? 12 : 0);
    QTime time(hour24, *minute, *second);
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

std::string render(const QTime& time, bool twelve_hour, bool include_seconds)
{
    char text[32];
    if (twelve_hour) {
        // Hours 0 and 12 both show as 12; hour 13 shows as 01 PM.
        const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
        const char* period = time.hour() < 12 ? "AM" : "PM";
        if (include_seconds)
            std::snprintf(text, sizeof text, "%02d:%02d:%02d %s", hour12, time.minute(), time.second(), period);
        else
            std::snprintf(text, sizeof text, "%02d:%02d %s", hour12, time.minute(), period);
    } else if (include_seconds) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour(), time.minute(), time.second());
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", time.hour(), time.minute());
    }
    return text;
}

} // namespace

std::string format_seconds(std::int64_t total_seconds)
{
    const std::int64_t seconds = std::max<std::int64_t>(0, total_seconds);
    // 7509 seconds give 2 hours, and the 309 left over give 5 minutes and 9 seconds. Hours are not
    // folded into days, so a full day reads as "24h 00m 00s".
    const long long hours = seconds / 3600;
    const long long minutes = (seconds % 3600) / 60;
    const long long secs = seconds % 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lldh %02lldm %02llds", hours, minutes, secs);
    else if (minutes > 0)
        std::snprintf(text, sizeof text, "%lldm %02llds", minutes, secs);
    else
        std::snprintf(text, sizeof text, "%llds", secs);
    return text;
}

bool is_12_hour_format(const std::string& time_format)
{
    const std::string lower = lower_case(time_format);
    return lower == "12h" || lower == "12" || lower == "12-hour";
}

std::optional<QTime> parse_time_of_day(const std::string& text)
{
    const auto parts = split(trimmed_view(text), ':');
    if (parts.size() > 3)
        return std::nullopt;
    // Parts left out stay 0, so "14" reads as 14:00:00.
    int fields[3] = {0, 0, 0};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto value = parse_whole(parts[i]);
        if (!value)
            return std::nullopt;
        fields[i] = *value;
    }
    QTime time(fields[0], fields[1], fields[2]);
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

std::string format_time_display(const std::string& value, const std::string& time_format, bool include_seconds)
{
    const std::string_view text = trimmed_view(value);
    if (is_placeholder(text))
        return kEmDash;
    const bool twelve_hour = is_12_hour_format(time_format);

    const std::string upper = upper_case(text);
    // This check has to come before the cut at the last blank below, which would leave only "PM"
    // of "2:30 PM". Text already on the 12-hour clock goes back trimmed when that clock is wanted;
    // only the 24-hour display needs it parsed.
    if (upper.find("AM") != std::string::npos || upper.find("PM") != std::string::npos) {
        if (twelve_hour)
            return std::string(text);
        const auto time = parse_12_hour(text);
        return time ? render(*time, false, include_seconds) : value;
    }

    // A date-time keeps only its time part: after the ISO "T", or the last word.
    std::string_view clock = text;
    if (const auto t = clock.find('T'); t != std::string_view::npos)
        clock = clock.substr(t + 1);
    else if (const auto blank = clock.find_last_of(" \t"); blank != std::string_view::npos)
        clock = clock.substr(blank + 1);
    const auto time = parse_time_of_day(std::string(clock));
    return time ? render(*time, twelve_hour, include_seconds) : value;
}

std::string format_time_display(const QDateTime& value, const std::string& time_format, bool include_seconds)
{
    if (!value.isValid())
        return kEmDash;
    // Uses the clock time in the value's own time zone; nothing is converted.
    return format_time_display(value.time(), time_format, include_seconds);
}

std::string format_time_display(const QTime& value, const std::string& time_format, bool include_seconds)
{
    if (!value.isValid())
        return kEmDash;
    return render(value, is_12_hour_format(time_format), include_seconds);
}

} // namespace qv
