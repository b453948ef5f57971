/*
 * Writes the three payload types as JSON and reads them back. Each reader runs its fields through
 * one FieldReader, then scans the whole value for U+0000, and finish turns the outcome into either
 * a value or a reason. Because the first refusal silences the later field checks, the order of the
 * calls decides which fault is reported. A payload's writer and reader must use the same field
 * names.
 */
#include "protocol/payloads.h"

#include "protocol/field_reader.h"
#include "protocol/limits.h"

namespace qv::protocol {

namespace {

// Drops a partly filled payload on refusal, so a caller never gets both a value and a reason. The
// value must be passed as an rvalue: an lvalue would make T a reference, which std::optional
// cannot hold.
template <typename T>
Read<T> finish(const FieldReader& reader, T&& value)
{
    if (!reader.ok())
        return {std::nullopt, reader.reason()};
    return {std::forward<T>(value), {}};
}

} // namespace

Json to_json(const ClockInPayload& p)
{
    // Json is an ordered_json, which keeps insertion order, so the order of these assignments is
    // the order on the wire. Unset texts are written as "" and not left out.
    Json json;
    json["employee_id"] = p.employee_id;
    json["employee_code"] = p.employee_code;
    json["date"] = p.date;
    json["first_seen"] = p.first_seen;
    json["status"] = p.status;
    json["camera_name"] = p.camera_name;
    json["zone_name"] = p.zone_name;
    json["occurred_at"] = p.occurred_at;
    json["time_zone"] = p.time_zone;
    return json;
}

Json to_json(const ClockOutPayload& p)
{
    Json json;
    json["employee_id"] = p.employee_id;
    json["employee_code"] = p.employee_code;
    json["date"] = p.date;
    json["check_out"] = p.check_out;
    json["status"] = p.status;
    json["total_active_seconds"] = p.total_active_seconds;
    json["occurred_at"] = p.occurred_at;
    json["time_zone"] = p.time_zone;
    return json;
}

Json to_json(const AdminChangePayload& p)
{
    Json json;
    json["audit_id"] = p.audit_id;
    json["changed_at"] = p.changed_at;
    json["actor"] = p.actor;
    json["action"] = p.action;
    json["old_value"] = p.old_value;
    json["new_value"] = p.new_value;
    json["occurred_at"] = p.occurred_at;
    json["time_zone"] = p.time_zone;
    return json;
}

Read<ClockInPayload> clock_in_from_json(const Json& json)
{
    FieldReader read(json);
    ClockInPayload p;
    // The lower bound of 1 refuses the default id 0, so a payload whose id was never filled in
    // does not read.
    read.integer("employee_id", p.employee_id, 1, kMaxInteger);
    read.text("employee_code", p.employee_code, kMaxTextCharacters, false);
    read.day("date", p.date);
    read.time_of_day("first_seen", p.first_seen);
    // Required means present and not null: an empty text still passes here.
    read.text("status", p.status, kMaxTextCharacters);
    read.text("camera_name", p.camera_name, kMaxTextCharacters);
    read.text("zone_name", p.zone_name, kMaxTextCharacters);
    read.instant("occurred_at", p.occurred_at);
    read.time_zone("time_zone", p.time_zone);
    // The field checks see only the fields they name; this scan also covers unknown extra fields
    // and all keys. It runs only when the rest is good, so a more precise reason is not replaced
    // and a non-object is not scanned.
    if (read.ok() && holds_nul(json))
        read.refuse("the payload holds the character U+0000");
    return finish(read, std::move(p));
}

Read<ClockOutPayload> clock_out_from_json(const Json& json)
{
    FieldReader read(json);
    ClockOutPayload p;
    read.integer("employee_id", p.employee_id, 1, kMaxInteger);
    read.text("employee_code", p.employee_code, kMaxTextCharacters, false);
    read.day("date", p.date);
    read.time_of_day("check_out", p.check_out);
    read.text("status", p.status, kMaxTextCharacters);
    // Zero is valid here, unlike for the id; the upper limit works out at 31 * 86400 = 2678400
    // seconds.
    read.integer("total_active_seconds", p.total_active_seconds, 0, kMaxActiveSeconds);
    read.instant("occurred_at", p.occurred_at);
    read.time_zone("time_zone", p.time_zone);
    if (read.ok() && holds_nul(json))
        read.refuse("the payload holds the character U+0000");
    return finish(read, std::move(p));
}

Read<AdminChangePayload> admin_change_from_json(const Json& json)
{
    FieldReader read(json);
    AdminChangePayload p;
    read.integer("audit_id", p.audit_id, 1, kMaxInteger);
    // Checked only as text, not as a time: changed_at has a form without offset that parse_instant
    // would refuse. The moment that is checked is occurred_at.
    read.text("changed_at", p.changed_at, kMaxTextCharacters);
    read.text("actor", p.actor, kMaxTextCharacters);
    read.text("action", p.action, kMaxTextCharacters);
    // Setting values get the larger limit of 4096 characters, counted as characters and not bytes.
    // An empty old or new value is accepted, but a missing one is refused.
    read.text("old_value", p.old_value, kMaxTrailValueCharacters);
    read.text("new_value", p.new_value, kMaxTrailValueCharacters);
    read.instant("occurred_at", p.occurred_at);
    read.time_zone("time_zone", p.time_zone);
    if (read.ok() && holds_nul(json))
        read.refuse("the payload holds the character U+0000");
    return finish(read, std::move(p));
}

// Walks objects and arrays down to their texts and stops at the first hit; numbers, booleans and
// null hold no text and give false.
bool holds_nul(const Json& value)
{
    // Depth is bounded by the reading (kMaxNestingDepth), so recursion is safe here.
    if (value.is_string())
        return value.get_ref<const std::string&>().find('\0') != std::string::npos;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (key.find('\0') != std::string::npos || holds_nul(member))
                return true;
        return false;
    }
    if (value.is_array()) {
        for (const auto& member : value)
            if (holds_nul(member))
                return true;
    }
    return false;
}

} // namespace qv::protocol
