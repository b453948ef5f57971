/*
 * Turns zone types into their stored words and back; the reverse search compares against the
 * forward function, so the two directions cannot drift apart.
 */
#include "config/zone_type.h"

namespace qv {

std::string_view zone_type_text(ZoneType type)
{
    switch (type) {
    case ZoneType::ClockOut: return "clock_out";
    case ZoneType::EntryExit: return "entry_exit";
    case ZoneType::Workstation: return "workstation";
    case ZoneType::BreakRoom: return "break_room";
    case ZoneType::Restricted: return "restricted";
    case ZoneType::General: break;
    }
    return "general";
}

std::optional<ZoneType> zone_type_from_text(std::string_view text)
{
    // A type missing from kZoneTypes would have a word but never be found here.
    for (const ZoneType type : kZoneTypes)
        if (zone_type_text(type) == text)
            return type;
    return std::nullopt;
}

} // namespace qv
