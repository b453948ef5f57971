#pragma once
// IncomingEvent: one good event of a batch with what the head office looks
// it up by, taken from the payload the contract's judge already read so the store's
// queries never name a payload field.

#include "protocol/envelope.h"

#include <string>

namespace qv::gateway {

struct IncomingEvent {
    protocol::WireEvent wire;
    std::string employee_id;    // the site's own row id as text; empty for trail events
    std::string employee_code;  // the person across sites; empty from older workstations
    std::string site_day;       // the site's local day of a clock event
    std::string status;
    std::string camera_name;
    protocol::Instant created;  // created_at as a moment (older outboxes write UTC)
    protocol::Instant occurred; // the event's moment with the site's offset: the payload's, else created_at
    std::string time_zone;      // as the site named it; the store keeps it only when PostgreSQL knows it
};

// `wire` and `payload` as judge_event found them good.
IncomingEvent incoming_event(protocol::WireEvent wire, const protocol::TypedPayload& payload);

} // namespace qv::gateway
