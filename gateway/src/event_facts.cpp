#include "event_facts.h"

#include <stdexcept>

namespace qv::gateway {

namespace {

template <typename Payload>
Payload typed(protocol::Read<Payload> read)
{
    if (!read.value) // judge_event read this very payload already
        throw std::logic_error("a judged payload no longer reads: " + read.reason);
    return std::move(*read.value);
}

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

IncomingEvent incoming_event(protocol::WireEvent wire, protocol::EventType type)
{
    IncomingEvent event;
    std::string occurred_at;
    switch (type) {
    case protocol::EventType::ClockIn: {
        const auto p = typed(protocol::clock_in_from_json(wire.payload));
        take_clock_facts(p, event, occurred_at);
        event.camera_name = p.camera_name;
        break;
    }
    case protocol::EventType::ClockOut:
        take_clock_facts(typed(protocol::clock_out_from_json(wire.payload)), event, occurred_at);
        break;
    case protocol::EventType::AdminChange: {
        const auto p = typed(protocol::admin_change_from_json(wire.payload));
        event.status = p.action;
        occurred_at = p.occurred_at;
        event.time_zone = p.time_zone;
        break;
    }
    }
    // judge_event checked both texts; an older event's moment is its outbox time, read as UTC.
    const auto created = protocol::parse_outbox_time(wire.created_at);
    const auto occurred = occurred_at.empty() ? created : protocol::parse_instant(occurred_at);
    if (!created || !occurred)
        throw std::logic_error("a judged event's time no longer reads");
    event.created = *created;
    event.occurred = *occurred;
    event.wire = std::move(wire);
    return event;
}

} // namespace qv::gateway
