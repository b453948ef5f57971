#include "batch_parser.h"

#include <nlohmann/json.hpp>

#include <regex>
#include <unordered_set>

namespace qv::gateway {

std::optional<std::string> normalised_site_time(const std::string& text)
{
    static const std::regex pattern(
        R"(^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})(\.\d{1,9})?(Z|[+-]\d{2}:?\d{2})?$)");
    std::smatch match;
    if (text.size() > 64 || !std::regex_match(text, match, pattern))
        return std::nullopt;
    const int month = std::stoi(match[2]);
    const int day = std::stoi(match[3]);
    const int year = std::stoi(match[1]);
    static const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > month_days[month - 1] ||
        std::stoi(match[4]) > 23 || std::stoi(match[5]) > 59 || std::stoi(match[6]) > 59)
        return std::nullopt;
    if (month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)))
        return std::nullopt;
    const std::string offset = match[8].matched && match[8] != "Z" ? match[8].str() : "+00:00";
    return match[1].str() + "-" + match[2].str() + "-" + match[3].str() + "T" + match[4].str() + ":" +
           match[5].str() + ":" + match[6].str() + match[7].str() + offset;
}

ParsedBatch parse_batch(const std::string& body, const std::string& tenant_id)
{
    ParsedBatch batch;
    const auto refuse = [&batch](int status, std::string error) {
        batch.status = status;
        batch.error = std::move(error);
        batch.events.clear();
        batch.rejected.clear();
        return batch;
    };
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded())
        return refuse(400, "malformed JSON");
    if (!document.is_object())
        return refuse(400, "the batch is not a JSON object");
    if (const auto tenant = document.find("tenant_id"); tenant != document.end() && *tenant != tenant_id)
        return refuse(400, "tenant_id in the body differs from X-Tenant-ID");
    const auto events = document.find("events");
    if (events == document.end() || !events->is_array())
        return refuse(400, "the batch has no events array");
    if (events->size() > kMaxEventsPerBatch)
        return refuse(413, "more than " + std::to_string(kMaxEventsPerBatch) + " events in one batch");
    batch.batch_size = std::int64_t(events->size());
    if (const auto size = document.find("batch_size"); size != document.end() && size->is_number_integer())
        batch.batch_size = size->get<std::int64_t>();

    std::unordered_set<std::int64_t> seen;
    std::size_t position = 0;
    for (const nlohmann::json& item : *events) {
        ++position;
        if (!item.is_object())
            return refuse(422, "event " + std::to_string(position) + " is not an object");
        const auto id = item.find("id");
        if (id == item.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0)
            return refuse(422, "event " + std::to_string(position) + " has no positive integer id");
        IncomingEvent event;
        event.id = id->get<std::int64_t>();
        if (!seen.insert(event.id).second)
            continue;
        const auto reject = [&](const std::string& error) { batch.rejected.push_back({event.id, error}); };
        const auto type = item.find("event_type");
        if (type == item.end() || !type->is_string() || type->get<std::string>().empty() ||
            type->get<std::string>().size() > 64) {
            reject("event_type must be a non-empty text");
            continue;
        }
        event.event_type = type->get<std::string>();
        const auto created = item.find("created_at");
        const std::optional<std::string> site_time =
            created != item.end() && created->is_string() ? normalised_site_time(created->get<std::string>())
                                                          : std::nullopt;
        if (!site_time) {
            reject("created_at must be a time such as 2026-01-31 08:15:00");
            continue;
        }
        event.created_at = created->get<std::string>();
        event.site_time = *site_time;
        if (const auto entity = item.find("entity_id"); entity != item.end() && !entity->is_null()) {
            if (!entity->is_number_integer()) {
                reject("entity_id must be an integer");
                continue;
            }
            event.entity_id = entity->get<std::int64_t>();
        }
        if (const auto retries = item.find("retry_count"); retries != item.end() && retries->is_number_integer())
            event.retry_count = std::clamp<std::int64_t>(retries->get<std::int64_t>(), 0, 1000000000);
        const auto payload = item.find("payload");
        event.payload = payload == item.end() ? nlohmann::json::object() : *payload;
        batch.events.push_back(std::move(event));
    }
    return batch;
}

} // namespace qv::gateway
