#pragma once
// The envelope around the payloads: one event as sent, a batch of them, and
// the gateway's answer. The workstation writes batches and reads answers;
// the gateway reads batches (judging each event on its own) and writes answers.

#include "protocol/event_types.h"
#include "protocol/instant.h"
#include "protocol/payloads.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::protocol {

struct WireEvent {
    std::int64_t id = 0;           // the site's outbox id: the order of the site's events
    std::string event_uid;         // unique across every database; empty from older workstations
    std::string event_type;
    std::int64_t entity_id = 0;    // the attendance row (or trail entry) the event is about; -1: none
    Json payload;                  // the event type's payload
    std::int64_t retry_count = 0;
    std::string created_at;        // when the outbox row was written; older workstations: UTC without offset
};

struct SyncBatch {
    std::string tenant_id;
    std::string client_timestamp;  // the workstation's clock when it sent the batch
    std::vector<WireEvent> events; // oldest first
};

struct RefusedEvent {
    std::int64_t id = 0;
    std::string event_uid;
    std::string reason;
};

struct SyncAnswer {
    std::vector<std::int64_t> accepted_ids; // stored now, or stored before with the same content
    std::vector<RefusedEvent> refused;      // never stored; the site keeps them apart with the reason
    std::int64_t inserted = 0;
    std::int64_t duplicates = 0;
    std::string received_at;
};

Json to_json(const WireEvent& event);
Json to_json(const SyncBatch& batch); // batch_size is the number of events
Json to_json(const SyncAnswer& answer);

// The answer of a gateway that speaks this contract. Nothing when the text
// is not a JSON object naming its accepted ids as whole numbers: such an
// answer delivered nothing, whatever its status.
std::optional<SyncAnswer> parse_sync_answer(const std::string& body);
// True when the text is a JSON object naming the contract it speaks (as
// every answer of this contract does); older gateways answer without it.
bool speaks_contract(const std::string& body);

// The size one event adds to a batch on the wire.
std::size_t wire_size(const WireEvent& event);

// ---- Reading a batch (the gateway's side)

struct BatchDocument {
    Json document;                  // the whole request
    std::vector<bool> too_deep;     // per element of "events": nested past kMaxNestingDepth (left out of document)
    std::string error;              // non-empty: the request as a whole cannot be read
};

// Parses a request without ever recursing on its nesting: whatever lies
// deeper than kMaxNestingDepth is left out and its event marked.
BatchDocument read_batch_document(const std::string& body);

// A good event's payload as read, by its type.
using TypedPayload = std::variant<ClockInPayload, ClockOutPayload, AdminChangePayload>;

struct JudgedEvent {
    std::optional<std::int64_t> id; // nothing when the event names no usable id
    WireEvent event;                // filled when the event is good
    std::optional<EventType> type;
    std::optional<TypedPayload> payload; // filled when the event is good
    std::string reason;             // non-empty: refused
    bool good() const { return reason.empty(); }
};

// Judges one element of a batch's "events" for the given path: the envelope's
// fields, the event type (the attendance path also takes the trail events that
// older workstations sent with their clock events) and the payload.
JudgedEvent judge_event(const Json& item, bool too_deep, SyncPath path);

// "8-4-4-4-12" hexadecimal digits, lower case.
bool is_event_uid(const std::string& text);

// A time as an outbox writes it: format_instant's form, or an older
// workstation's "YYYY-MM-DD HH:MM:SS" in UTC.
std::optional<Instant> parse_outbox_time(const std::string& text);

} // namespace qv::protocol
