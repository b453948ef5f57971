/*
 * Builds attendance status texts and sorts them by the words they contain. Texts with a minute
 * count are recognised by their leading word: late_by(12) gives kLate followed by " (+12m)", which
 * is_late_arrival() still matches.
 */
#include "database/attendance_status.h"

namespace qv::status {

namespace {

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }
bool starts_with(std::string_view text, std::string_view word) { return text.substr(0, word.size()) == word; }

} // namespace

std::string late_by(int minutes) { return std::string(kLate) + " (+" + std::to_string(minutes) + "m)"; }

std::string early_departure_by(int minutes)
{
    return std::string(kEarlyDeparture) + " (-" + std::to_string(minutes) + "m)";
}

std::string overtime_by(int minutes) { return std::string(kLeft) + " (OT +" + std::to_string(minutes) + "m)"; }

bool is_clock_in_status(std::string_view status)
{
    // The whole text must match, so kLate alone passes but a text from late_by() does not.
    for (const std::string_view word : {kPresent, kPresentExcused, kExcusedLate, kOnDuty, kHalfDay, kOnBreak, kLate,
                                        kExcused})
        if (status == word)
            return true;
    return false;
}

// Finds the word anywhere, so a text with something before it is late without being a late
// arrival.
bool is_late(std::string_view status) { return contains(status, kLate); }

bool is_late_arrival(std::string_view status) { return starts_with(status, kLate); }

bool is_early_departure(std::string_view status) { return starts_with(status, kEarlyDeparture); }

bool is_kept_by_sightings(std::string_view status)
{
    return status == kExcused || status == kPresentExcused || is_late(status);
}

bool is_clocked_out(std::string_view status, std::string_view check_out)
{
    // Either sign is enough: a check-out time or a closing status. The kLeft prefix also covers
    // overtime_by().
    return !check_out.empty() || starts_with(status, kLeft) || is_early_departure(status) || status == kHalfDay;
}

bool is_on_floor(std::string_view status, std::string_view check_out)
{
    return !is_clocked_out(status, check_out) && status != kAbsent && status != kOffline;
}

} // namespace qv::status
