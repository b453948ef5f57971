/*
 * Turns a request body into events ready for the store plus a list of refused ones. Checks on the
 * whole request come first and end the parse with a status and an error; after them, each event
 * goes through judge_event and lands in exactly one of the two lists.
 */
#include "batch_parser.h"

#include "event_facts.h"

#include "protocol/limits.h"

namespace qv::gateway {

ParsedBatch parse_batch(const std::string& body, const std::string& tenant_id, protocol::SyncPath path)
{
    ParsedBatch batch;
    const auto refuse = [&batch](int status, std::string error) {
        batch.status = status;
        batch.error = std::move(error);
        return batch;
    };
    const protocol::BatchDocument read = protocol::read_batch_document(body);
    if (!read.error.empty())
        return refuse(400, read.error);
    const protocol::Json& document = read.document;
    // A body without tenant_id passes; one that names a tenant must match.
    if (const auto tenant = document.find("tenant_id"); tenant != document.end() && *tenant != tenant_id)
        return refuse(400, "tenant_id in the body differs from X-Tenant-ID");
    const protocol::Json& events = document["events"];
    if (events.size() > protocol::kMaxEventsPerBatch)
        return refuse(413, "more than " + std::to_string(protocol::kMaxEventsPerBatch) + " events in one batch");

    for (std::size_t n = 0; n < events.size(); ++n) {
        protocol::JudgedEvent judged = protocol::judge_event(events[n], read.too_deep[n], path);
        if (!judged.good()) {
            // An event whose id could not be read is reported under id 0.
            batch.refused.push_back({judged.id.value_or(0), "", judged.reason});
            continue;
        }
        batch.events.push_back(incoming_event(std::move(judged.event), *judged.payload));
    }
    return batch;
}

} // namespace qv::gateway
