#pragma once
// Reads a sync batch as the workstations send it and sorts it into events to
// store and events refused one by one. A batch that cannot be read as a
// whole (not JSON, no events array, an event without an integer id, another
// tenant in the body) is refused entirely.

#include "gateway_store.h"

#include <optional>
#include <string>
#include <vector>

namespace qv::gateway {

struct RejectedEvent {
    std::int64_t id = 0;
    std::string error;
};

struct ParsedBatch {
    std::vector<IncomingEvent> events; // in the order sent, repeated ids once
    std::vector<RejectedEvent> rejected;
    std::int64_t batch_size = 0;
    std::string error; // non-empty: the whole batch is refused
    int status = 200;  // the answer's status when error is set
};

inline constexpr std::size_t kMaxEventsPerBatch = 1000;

ParsedBatch parse_batch(const std::string& body, const std::string& tenant_id);

// The site's event time as ISO 8601 with an offset, or nothing when it is not a
// time: "YYYY-MM-DD HH:MM:SS" (UTC, as the outbox writes it), optionally with
// 'T', fractions and a "Z" or "+HH:MM" offset.
std::optional<std::string> normalised_site_time(const std::string& text);

} // namespace qv::gateway
