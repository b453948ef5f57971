/*
 * Translates the sync protocol between JSON and its C++ types and checks what arrives. The to_json
 * overloads write events, batches and answers. Incoming text goes through read_batch_document,
 * which measures nesting while it parses; parse_sync_answer and judge_event then pick out the
 * fields with a FieldReader. Depth is noted per event, by position, so that judge_event can refuse
 * one event without losing the rest of the batch. Malformed input is reported through the return
 * value: a reason text, an empty optional or false.
 */
#include "protocol/envelope.h"

#include "protocol/field_reader.h"
#include "protocol/limits.h"

namespace qv::protocol {

Json to_json(const WireEvent& e)
{
    Json json;
    json["id"] = e.id;
    json["event_uid"] = e.event_uid;
    json["event_type"] = e.event_type;
    json["entity_id"] = e.entity_id;
    json["payload"] = e.payload;
    json["retry_count"] = e.retry_count;
    json["created_at"] = e.created_at;
    return json;
}

Json to_json(const SyncBatch& batch)
{
    Json json;
    json["tenant_id"] = batch.tenant_id;
    json["client_timestamp"] = batch.client_timestamp;
    // The size is derived from the events being written, so the two cannot disagree.
    json["batch_size"] = batch.events.size();
    // The explicit array makes a batch without events carry an empty list rather than no "events"
    // key at all.
    json["events"] = Json::array();
    for (const WireEvent& event : batch.events)
        json["events"].push_back(to_json(event));
    return json;
}

Json to_json(const SyncAnswer& answer)
{
    Json json;
    json["contract"] = kContractVersion;
    json["accepted_ids"] = answer.accepted_ids;
    json["refused"] = Json::array();
    for (const RefusedEvent& refused : answer.refused)
        json["refused"].push_back(
            Json{{"id", refused.id}, {"event_uid", refused.event_uid}, {"reason", refused.reason}});
    json["inserted"] = answer.inserted;
    json["duplicates"] = answer.duplicates;
    json["received_at"] = answer.received_at;
    return json;
}

std::optional<SyncAnswer> parse_sync_answer(const std::string& body)
{
    if (body.size() > kMaxBatchBytes)
        return std::nullopt;
    const BatchDocument read = read_batch_document(body);
    const Json& json = read.document;
    // An answer normally has no events array, so read.error is set even for a good one. Only a
    // document that is not an object is turned away here.
    if (!read.error.empty() && !json.is_object())
        return std::nullopt;
    const auto accepted = json.find("accepted_ids");
    if (accepted == json.end() || !accepted->is_array())
        return std::nullopt;
    SyncAnswer answer;
    for (const Json& id : *accepted) {
        // One id that is not an integer, such as 7.0 or a quoted "7", voids the whole answer. In
        // the refused list below, an unreadable item is merely skipped.
        if (!id.is_number_integer())
            return std::nullopt;
        answer.accepted_ids.push_back(id.get<std::int64_t>());
    }
    if (const auto refused = json.find("refused"); refused != json.end() && refused->is_array()) {
        for (const Json& item : *refused) {
            FieldReader read_item(item);
            RefusedEvent event;
            read_item.integer("id", event.id, 1, kMaxInteger);
            read_item.text("event_uid", event.event_uid, 36, false);
            read_item.text("reason", event.reason, 1000, false);
            if (read_item.ok())
                answer.refused.push_back(std::move(event));
        }
    }
    // Nobody asks counts.ok(), so a missing or unusable total does not void an answer whose
    // accepted ids were read.
    FieldReader counts(json);
    counts.integer("inserted", answer.inserted, 0, kMaxInteger, false);
    counts.integer("duplicates", answer.duplicates, 0, kMaxInteger, false);
    counts.text("received_at", answer.received_at, 64, false);
    return answer;
}

// Any integer under "contract" will do; it is not compared with kContractVersion.
bool speaks_contract(const std::string& body)
{
    if (body.size() > kMaxBatchBytes)
        return false;
    const BatchDocument read = read_batch_document(body);
    const auto contract = read.document.is_object() ? read.document.find("contract") : read.document.end();
    return read.document.is_object() && contract != read.document.end() && contract->is_number_integer();
}

std::size_t wire_size(const WireEvent& event)
{
    // Invalid UTF-8 is replaced, where the default handler would throw, so a size can be given for
    // such text too. The last event in an array has no comma, so a sum of these sizes errs on the
    // high side.
    return to_json(event).dump(-1, ' ', false, Json::error_handler_t::replace).size() + 1; // and its comma
}

BatchDocument read_batch_document(const std::string& body)
{
    using Event = Json::parse_event_t;
    BatchDocument read;
    // The parser counts the root object as depth 0, its keys and their values as depth 1, and the
    // elements of an array under such a key as depth 2. events_key tells that the current root key
    // is "events", in_events that the parser is inside its array.
    bool events_key = false;
    bool in_events = false;
    bool too_deep_elsewhere = false;
    // The callback parser keeps its own stack, so a deep request costs memory
    // in proportion to its size, never the thread's stack.
    const auto callback = [&](int depth, Event event, Json& parsed) -> bool {
        if (depth == 1) {
            if (event == Event::key) {
                events_key = parsed.is_string() && parsed.get_ref<const std::string&>() == "events";
                return true;
            }
            if (event == Event::array_start && events_key)
                in_events = true;
            else if (event == Event::array_end)
                in_events = false;
            if (event != Event::array_start)
                events_key = false;
        }
        const bool starts = event == Event::object_start || event == Event::array_start || event == Event::value;
        // One flag is added as each element starts, plain values included, so that too_deep[i]
        // belongs to events[i].
        if (in_events && depth == 2 && starts)
            read.too_deep.push_back(false);
        // Returning false drops this value while parsing goes on, so the rest of the batch stays
        // readable. The flag is needed because the event that remains shows no trace of the loss.
        if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxNestingDepth) {
            if (in_events && !read.too_deep.empty())
                read.too_deep.back() = true;
            else
                too_deep_elsewhere = true;
            return false;
        }
        return true;
    };
    read.document = Json::parse(body, callback, false);
    // Each test relies on the ones before it. In the last, {"events":[1,2],"events":[3]} leaves
    // one element but three flags, which can no longer be matched by position.
    if (read.document.is_discarded())
        read.error = "malformed JSON";
    else if (!read.document.is_object())
        read.error = "the batch is not a JSON object";
    else if (too_deep_elsewhere)
        read.error = "the batch is nested deeper than " + std::to_string(kMaxNestingDepth) + " levels";
    else if (const auto events = read.document.find("events"); events == read.document.end() || !events->is_array())
        read.error = "the batch has no events array";
    else if (events->size() != read.too_deep.size())
        read.error = "the events array could not be read"; // a repeated "events" key
    return read;
}

// Accepts 32 lower-case hex digits with hyphens at positions 8, 13, 18 and 23. The version and
// variant digits are not examined.
bool is_event_uid(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::optional<Instant> parse_outbox_time(const std::string& text)
{
    // 19 characters is the length of "2026-01-31 08:15:00", a time without a zone, which is taken
    // as UTC. Text of any other length is passed on unchanged.
    if (text.size() == 19)
        return parse_instant(text + "Z");
    return parse_instant(text);
}

JudgedEvent judge_event(const Json& item, bool too_deep, SyncPath path)
{
    JudgedEvent judged;
    if (!item.is_object()) {
        judged.reason = "the event is not a JSON object";
        return judged;
    }
    // The id is taken before the other checks, so that an event refused further down can still be
    // identified. The unsigned comparison comes before the conversion, because a value beyond the
    // signed range would wrap.
    if (const auto id = item.find("id"); id != item.end() && id->is_number_integer() &&
                                          !(id->is_number_unsigned() && id->get<std::uint64_t>() > kMaxInteger) &&
                                          id->get<std::int64_t>() > 0 && id->get<std::int64_t>() <= kMaxInteger)
        judged.id = id->get<std::int64_t>();
    // The part nested too deeply was dropped during parsing, so the remaining fields must not be
    // judged as if they were the whole event.
    if (too_deep) {
        judged.reason = "the event is nested deeper than " + std::to_string(kMaxNestingDepth) + " levels";
        return judged;
    }
    FieldReader read(item);
    WireEvent& event = judged.event;
    read.integer("id", event.id, 1, kMaxInteger);
    read.text("event_uid", event.event_uid, 36, false);
    // An empty event_uid is let through; only one that is present must have the UUID form. Asking
    // ok() before each refusal keeps the first problem found as the reason.
    if (read.ok() && !event.event_uid.empty() && !is_event_uid(event.event_uid))
        read.refuse("event_uid must be a UUID in lower case");
    read.text("event_type", event.event_type, 64);
    if (read.ok()) {
        // Only the audit path restricts the type. On any other path each known type passes this
        // check, admin changes included.
        judged.type = event_type_from(event.event_type);
        if (!judged.type)
            read.refuse("unknown event type \"" + event.event_type + "\"");
        else if (path == SyncPath::Audit && path_of(*judged.type) != SyncPath::Audit)
            read.refuse(event.event_type + " events travel on " + std::string(path_suffix(path_of(*judged.type))));
    }
    event.entity_id = -1;
    read.integer("entity_id", event.entity_id, -1, kMaxInteger, false);
    read.integer("retry_count", event.retry_count, 0, kMaxInteger, false);
    read.text("created_at", event.created_at, 40);
    if (read.ok() && !parse_outbox_time(event.created_at))
        read.refuse("created_at must be a time such as 2026-01-31 08:15:00");
    // The switch dereferences judged.type, which is set only if the type was recognised; an
    // unknown type has already been refused by now.
    if (read.ok()) {
        const auto payload = item.find("payload");
        const Json empty;
        // A missing payload is handed on as JSON null, so the reader for the event's type decides
        // what to make of it.
        const Json& value = payload == item.end() ? empty : *payload;
        const auto take = [&](auto read_payload) {
            if (read_payload.value)
                judged.payload = std::move(*read_payload.value);
            else
                read.refuse("payload: " + read_payload.reason);
        };
        switch (*judged.type) {
        case EventType::ClockIn:
            take(clock_in_from_json(value));
            break;
        case EventType::ClockOut:
            take(clock_out_from_json(value));
            break;
        case EventType::AdminChange:
            take(admin_change_from_json(value));
            break;
        }
        if (read.ok())
            event.payload = value;
    }
    // The whole item is searched, not just the fields read above, so members that no reader looked
    // at count as well.
    if (read.ok() && holds_nul(item))
        read.refuse("the event holds the character U+0000");
    judged.reason = read.reason();
    // A refused event is emptied so that no half-checked field can be used. The id, the type and
    // the reason stay for the report.
    if (!judged.good()) {
        judged.event = WireEvent{};
        judged.payload.reset();
    }
    return judged;
}

} // namespace qv::protocol
