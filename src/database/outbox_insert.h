#pragma once
// The outbox insert on a given connection, inside the caller's transaction.
// Failures throw, so a clock-in or clock-out and its event commit together
// or not at all; enqueue_sync_event wraps it for callers that must not fail.

#include "protocol/event_types.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace qv {

// Every event gets an identity of its own when it is written: unique across
// databases, so a reinstalled or restored site, whose outbox ids start again,
// never sends an event the head office takes for one it already holds.
std::string new_event_uid();

std::int64_t insert_sync_event(sqlite3* db, protocol::EventType event_type, std::int64_t entity_id,
                               const nlohmann::ordered_json& payload);

} // namespace qv
