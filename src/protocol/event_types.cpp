/*
 * Maps each event type to its wire word and back, and to the request path that carries it.
 */
#include "protocol/event_types.h"

namespace qv::protocol {

std::string_view event_type_name(EventType type)
{
    switch (type) {
    case EventType::ClockIn:
        return "clock_in";
    case EventType::ClockOut:
        return "clock_out";
    case EventType::AdminChange:
        return "admin_change";
    }
    return {};
}

std::optional<EventType> event_type_from(std::string_view name)
{
    // Compares against event_type_name, so both directions share one spelling; an enumerator left
    // out of this list would be written but not recognised here.
    for (const EventType type : {EventType::ClockIn, EventType::ClockOut, EventType::AdminChange})
        if (event_type_name(type) == name)
            return type;
    return std::nullopt;
}

SyncPath path_of(EventType type) { return type == EventType::AdminChange ? SyncPath::Audit : SyncPath::Attendance; }

std::string_view path_suffix(SyncPath path)
{
    return path == SyncPath::Audit ? "/sync/audit" : "/sync/attendance";
}

} // namespace qv::protocol
