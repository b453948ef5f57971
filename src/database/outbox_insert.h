#pragma once
// The outbox insert on a given connection, inside the caller's transaction.
// Failures throw, so a clock-in or clock-out and its event commit together
// or not at all; enqueue_sync_event wraps it for callers that must not fail.

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace qv {

std::int64_t insert_sync_event(sqlite3* db, const std::string& event_type, std::int64_t entity_id,
                               const nlohmann::ordered_json& payload);

} // namespace qv
