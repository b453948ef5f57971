#pragma once
// The attendance status words of the ledger's `status` column, and the tests
// every reader applies to them. The engine writes the arrival and departure
// forms (some with minute details, "Late (+12m)"); the administrator's status
// change writes the plain words. Readers (engine, directory, status dialog,
// monthly report, analytics) ask these functions instead of comparing text.

#include <string>
#include <string_view>

namespace qv::status {

inline constexpr std::string_view kPresent = "Present";
inline constexpr std::string_view kPresentExcused = "Present (Excused)";
inline constexpr std::string_view kLate = "Late";
inline constexpr std::string_view kExcusedLate = "Excused Late";
inline constexpr std::string_view kExcused = "Excused";
inline constexpr std::string_view kOnDuty = "On Duty";
inline constexpr std::string_view kOnBreak = "On Break";
inline constexpr std::string_view kHalfDay = "Half Day";
inline constexpr std::string_view kLeft = "Left";
inline constexpr std::string_view kEarlyDeparture = "Early Departure";
inline constexpr std::string_view kAbsent = "Absent";
inline constexpr std::string_view kOffline = "Offline";

// "Late (+{minutes}m)", "Early Departure (-{minutes}m)", "Left (OT +{minutes}m)".
std::string late_by(int minutes);
std::string early_departure_by(int minutes);
std::string overtime_by(int minutes);

// The statuses that put a person back on the floor when an administrator sets
// them: setting one clears the day's check-out.
bool is_clock_in_status(std::string_view status);

// Any late form, excused or not ("Late", "Late (+12m)", "Excused Late"): the
// directory's late banner and the roster's [LATE] mark.
bool is_late(std::string_view status);

// An arrival counted late in the monthly metrics: the status begins with
// "Late" ("Late", "Late (+12m)"); an excused late arrival is not counted.
bool is_late_arrival(std::string_view status);

// An early departure in either form ("Early Departure", "Early Departure (-20m)").
bool is_early_departure(std::string_view status);

// A status that later sightings keep instead of "Present" / "On Break".
bool is_kept_by_sightings(std::string_view status);

// The person has left for the day: a check-out time is stored, or the status
// is a departure ("Left", "Left (OT +31m)", an early departure, "Half Day").
// A clocked-out person is never clocked in again by a sighting.
bool is_clocked_out(std::string_view status, std::string_view check_out);

// On the floor: not clocked out, and not marked absent or offline.
bool is_on_floor(std::string_view status, std::string_view check_out);

} // namespace qv::status
