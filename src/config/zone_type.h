#pragma once
// The zone types of the whole program and their stored words (the zones
// table's `zone_type` column). Every comparison with a zone type goes through
// this enum; the words below are the only place they are spelled.

#include <array>
#include <optional>
#include <string_view>

namespace qv {

enum class ZoneType { ClockOut, EntryExit, Workstation, BreakRoom, Restricted, General };

// Every type, in display order.
inline constexpr std::array<ZoneType, 6> kZoneTypes{ZoneType::ClockOut,  ZoneType::EntryExit,
                                                     ZoneType::Workstation, ZoneType::BreakRoom,
                                                     ZoneType::Restricted, ZoneType::General};

// "clock_out", "entry_exit", "workstation", "break_room", "restricted", "general".
std::string_view zone_type_text(ZoneType type);

// The type of a stored word (exact, as written); nothing for any other text.
std::optional<ZoneType> zone_type_from_text(std::string_view text);

// True when the stored word is that type.
inline bool is_zone_type(std::string_view text, ZoneType type) { return zone_type_from_text(text) == type; }

} // namespace qv
