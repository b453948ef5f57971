/*
 * Flattens a judged event's typed payload into the plain fields the store writes. The payload's
 * type decides which fields are filled, and the rest stay empty; both times are then parsed, and
 * the wire event is moved in last because its created_at is read before that.
 */
#include "event_facts.h"

#include <stdexcept>

namespace qv::gateway {

namespace {

// What a clock-in and a clock-out both tell.
template <typename ClockPayload>
void take_clock_facts(const ClockPayload& p, IncomingEvent& event, std::string& occurred_at)
{
    event.employee_id = std::to_string(p.employee_id);
    event.employee_code = p.employee_code;
    event.site_day = p.date;
    event.status = p.status;
    occurred_at = p.occurred_at;
    event.time_zone = p.time_zone;
}

} // namespace

IncomingEvent incoming_event(protocol::WireEvent wire, const protocol::TypedPayload& payload)
{
    IncomingEvent event;
    std::string occurred_at;
    if (const auto* clock_in = std::get_if<protocol::ClockInPayload>(&payload)) {
        take_clock_facts(*clock_in, event, occurred_at);
        // Of the payload types handled here, only a clock-in supplies a camera name.
        event.camera_name = clock_in->camera_name;
    } else if (const auto* clock_out = std::get_if<protocol::ClockOutPayload>(&payload)) {
        take_clock_facts(*clock_out, event, occurred_at);
    } else {
        // Any payload type other than these three makes std::get throw std::bad_variant_access.
        const auto& change = std::get<protocol::AdminChangePayload>(payload);
        event.status = change.action;
        occurred_at = change.occurred_at;
        event.time_zone = change.time_zone;
    }
    // judge_event checked both texts; an older event's moment is its outbox time, read as UTC.
    const auto created = protocol::parse_outbox_time(wire.created_at);
    const auto occurred = occurred_at.empty() ? created : protocol::parse_instant(occurred_at);
    // Reaching this means the judge and this function disagree on a time format, so it is raised
    // as a programming error and not as a refused event.
    if (!created || !occurred)
        throw std::logic_error("a judged event's time no longer reads");
    event.created = *created;
    event.occurred = *occurred;
    event.wire = std::move(wire);
    return event;
}

} // namespace qv::gateway
