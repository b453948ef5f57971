#pragma once
// The kinds of event a workstation sends, and the path each travels on.

#include <optional>
#include <string_view>

namespace qv::protocol {

enum class EventType { ClockIn, ClockOut, AdminChange };

// The word on the wire and in the outbox: "clock_in", "clock_out", "admin_change".
std::string_view event_type_name(EventType type);
std::optional<EventType> event_type_from(std::string_view name);

// Attendance travels on POST {base}/sync/attendance; the administrator trail
// on POST {base}/sync/audit, so a gateway without the trail never holds up a clock-in.
enum class SyncPath { Attendance, Audit };
SyncPath path_of(EventType type);
std::string_view path_suffix(SyncPath path); // "/sync/attendance", "/sync/audit"

} // namespace qv::protocol
