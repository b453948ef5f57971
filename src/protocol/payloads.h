#pragma once
// What each event says, as the workstation writes it into its outbox and the
// gateway reads it. Field names and their order live here and nowhere else.
//
// Reading is strict: a payload with a field of the wrong type, a number out
// of range, a text that is too long or holds U+0000, or a day or time that
// does not exist is refused with a reason naming the field. Fields added by
// later workstations (the person's code, the moment and the zone) are
// optional when reading, so the events older workstations send still read.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qv::protocol {

using Json = nlohmann::ordered_json;

template <typename T>
struct Read {
    std::optional<T> value;
    std::string reason; // why it was refused, when value is empty
};

struct ClockInPayload {
    std::int64_t employee_id = 0;  // the site's own row id: meaningful only with the site
    std::string employee_code;     // the person across sites
    std::string date;              // the site's local day, "YYYY-MM-DD"
    std::string first_seen;        // the site's local time, "HH:MM:SS"
    std::string status;            // the arrival status
    std::string camera_name;
    std::string zone_name;
    std::string occurred_at;       // format_instant: the analysed frame's capture time
    std::string time_zone;         // the site's zone, e.g. "Europe/Berlin"
};

struct ClockOutPayload {
    std::int64_t employee_id = 0;
    std::string employee_code;
    std::string date;
    std::string check_out;
    std::string status;            // the departure status
    std::int64_t total_active_seconds = 0;
    std::string occurred_at;
    std::string time_zone;
};

struct AdminChangePayload {
    std::int64_t audit_id = 0;
    std::string changed_at;        // the site's local "yyyy-MM-dd HH:mm:ss"
    std::string actor;
    std::string action;
    std::string old_value;         // secrets arrive masked
    std::string new_value;
    std::string occurred_at;
    std::string time_zone;
};

Json to_json(const ClockInPayload& payload);
Json to_json(const ClockOutPayload& payload);
Json to_json(const AdminChangePayload& payload);

Read<ClockInPayload> clock_in_from_json(const Json& payload);
Read<ClockOutPayload> clock_out_from_json(const Json& payload);
Read<AdminChangePayload> admin_change_from_json(const Json& payload);

// True when a text anywhere in the value (keys included) holds U+0000.
bool holds_nul(const Json& value);

} // namespace qv::protocol
