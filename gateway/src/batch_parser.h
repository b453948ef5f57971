#pragma once
// Reads a sync batch through the contract: the request as a whole is either
// refused (with a status) or read, and then each event is judged on its own,
// so one bad event never holds up the rest of its batch.

#include "gateway_store.h"

#include "protocol/envelope.h"

#include <string>
#include <vector>

namespace qv::gateway {

struct ParsedBatch {
    std::vector<IncomingEvent> events;             // good events, in the order sent
    std::vector<protocol::RefusedEvent> refused;   // judged bad by the contract
    std::string error; // non-empty: the whole request is refused
    int status = 200;  // the answer's status when error is set
};

ParsedBatch parse_batch(const std::string& body, const std::string& tenant_id, protocol::SyncPath path);

} // namespace qv::gateway
