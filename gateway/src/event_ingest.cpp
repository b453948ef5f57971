// GatewayStore::record_batch: a batch's good events into PostgreSQL, in one
// statement when the database takes them all, else one savepoint per event
// so the database refusing one event refuses that event alone.

#include "gateway_store.h"

#include "gateway_log.h"

#include <algorithm>
#include <unordered_set>

namespace qv::gateway {

namespace {

// The rows travel to PostgreSQL as one JSON array, read back by the statements below.
protocol::Json row_of(const IncomingEvent& event, bool zone_known)
{
    // An empty text becomes JSON null, which ->> reads as SQL NULL. An event without a uid
    // therefore matches no stored uid in the join of kOtherContent.
    const auto text_or_null = [](const std::string& text) {
        return text.empty() ? protocol::Json() : protocol::Json(text);
    };
    const protocol::WireEvent& wire = event.wire;
    return {{"id", wire.id},
            {"uid", text_or_null(wire.event_uid)},
            {"type", wire.event_type},
            {"entity", wire.entity_id < 0 ? protocol::Json() : protocol::Json(wire.entity_id)},
            {"employee_id", text_or_null(event.employee_id)},
            {"code", text_or_null(event.employee_code)},
            {"payload", wire.payload},
            {"retries", wire.retry_count},
            {"created_at", wire.created_at},
            {"site_time", protocol::format_instant(event.created)},
            {"occurred_at", protocol::format_instant(event.occurred)},
            {"zone", zone_known ? protocol::Json(event.time_zone) : protocol::Json()},
            {"offset", event.occurred.offset_seconds},
            {"day", text_or_null(event.site_day)},
            {"status", text_or_null(event.status)},
            {"camera", text_or_null(event.camera_name)}};
}

std::string dump(const protocol::Json& rows)
{
    // With the replace handler, invalid UTF-8 becomes the replacement character; the default
    // handler would throw and fail the whole batch over one bad text.
    return rows.dump(-1, ' ', false, protocol::Json::error_handler_t::replace);
}

// Events with a uid are unique on (site, uid), older ones on (site, id): ON CONFLICT without a target covers both.
const char* const kInsert = R"sql(
    INSERT INTO events (tenant_id, event_id, event_uid, event_type, entity_id, employee_id, employee_code, payload,
                        retry_count, created_at_text, site_time, occurred_at, site_time_zone, site_utc_offset,
                        site_day, status, camera_name)
    SELECT $1, (e->>'id')::bigint, e->>'uid', e->>'type', (e->>'entity')::bigint, e->>'employee_id', e->>'code',
           e->'payload', (e->>'retries')::bigint, e->>'created_at', (e->>'site_time')::timestamptz,
           (e->>'occurred_at')::timestamptz, e->>'zone', (e->>'offset')::integer, e->>'day', e->>'status',
           e->>'camera'
    FROM jsonb_array_elements($2::jsonb) WITH ORDINALITY AS input(e, n)
    ORDER BY n
    ON CONFLICT DO NOTHING
    RETURNING 1)sql";

// Positions (from 0) of the events whose uid is stored with another type or payload.
const char* const kOtherContent = R"sql(
    SELECT (n - 1)::integer
    FROM jsonb_array_elements($2::jsonb) WITH ORDINALITY AS input(e, n)
    JOIN events s ON s.tenant_id = $1 AND s.event_uid = e->>'uid'
    WHERE s.event_type <> e->>'type' OR s.payload <> e->'payload')sql";

// A savepoint inside the batch's transaction: rolled back unless released, so
// a statement the database refused leaves the transaction usable.
class Savepoint {
public:
    // The fixed name is enough because record_batch has only one Savepoint object alive at a time.
    explicit Savepoint(pqxx::work& work) : work_(work) { work_.exec0("SAVEPOINT one_step"); }
    ~Savepoint()
    {
        if (released_)
            return;
        // This often runs while another exception unwinds the stack, where a second one escaping
        // would end the process.
        try {
            work_.exec0("ROLLBACK TO SAVEPOINT one_step");
        } catch (const std::exception&) {
            // The connection failed with the statement; the pool drops it with the transaction.
        }
    }
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    void release()
    {
        work_.exec0("RELEASE SAVEPOINT one_step");
        // Set only after the statement succeeded, so a failed release is still rolled back by the
        // destructor.
        released_ = true;
    }

private:
    pqxx::work& work_;
    bool released_ = false;
};

// Reduces a database message to its first line without the prefix: "ERROR:  bad value\nDETAIL:
// more" gives "bad value". When nothing follows the prefix, the min turns npos into the line's
// length and the result is empty.
std::string short_reason(const std::string& what)
{
    std::string line = what.substr(0, what.find('\n'));
    if (line.rfind("ERROR:", 0) == 0)
        line.erase(0, std::min(line.size(), line.find_first_not_of(' ', 6)));
    if (line.size() > 200)
        line = line.substr(0, 200) + "...";
    return line;
}

} // namespace

bool GatewayStore::_known_time_zone(const std::string& name)
{
    if (name.empty())
        return false;
    // The lock is held through the query, so threads arriving during the first load wait for it
    // instead of loading the names again. Once filled, the set is not refreshed; a name must match
    // an entry exactly, including case.
    std::lock_guard lock(zones_mutex_);
    if (zones_.empty())
        pool_.with_connection([this](pqxx::connection& connection) {
            pqxx::read_transaction work(connection);
            for (const auto& row : work.exec("SELECT name FROM pg_timezone_names"))
                zones_.insert(row[0].as<std::string>());
        });
    return zones_.count(name) > 0;
}

// Stores the batch in one transaction: insert, find uids reused with other content, sort the
// events into accepted and refused, then stamp the tenant's row. Both refusal steps write into
// refusals, indexed like events, where an empty text means the event was kept.
protocol::SyncAnswer GatewayStore::record_batch(const std::string& tenant_id,
                                                const std::vector<IncomingEvent>& events,
                                                std::int64_t events_in_request)
{
    protocol::Json rows = protocol::Json::array();
    // Starts from the first event and not from 0, so that times before 1970 also give the right
    // maximum.
    std::int64_t latest_ms = events.empty() ? 0 : events.front().occurred.epoch_ms;
    for (const IncomingEvent& event : events) {
        // The zone lookup may take a pooled connection of its own, so it has to finish before
        // with_connection below takes one; nested inside, a pool of one connection would wait for
        // itself.
        rows.push_back(row_of(event, _known_time_zone(event.time_zone)));
        latest_ms = std::max(latest_ms, event.occurred.epoch_ms);
    }
    const std::string rows_text = dump(rows);
    return pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        // One site's batches are stored one after the other, whichever instance receives them.
        work.exec_params("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", tenant_id);
        protocol::SyncAnswer outcome;
        std::vector<std::string> refusals(events.size());
        try {
            Savepoint whole(work);
            // RETURNING 1 yields a row for each event actually inserted. Those skipped by ON
            // CONFLICT yield none, so the result's size is the number of new events.
            outcome.inserted = std::int64_t(work.exec_params(kInsert, tenant_id, rows_text).size());
            whole.release();
        } catch (const pqxx::sql_error& error) {
            // A lost connection must leave this function as an exception, so the pool reports
            // DatabaseUnavailable. Handled below, it would mark good events as refused by the
            // database.
            if (is_connection_failure(error))
                throw;
            // Leaving the try block has already rolled back the combined insert, so counting
            // restarts from nothing as the events go in one by one.
            outcome.inserted = 0;
            for (std::size_t i = 0; i < events.size(); ++i) {
                try {
                    Savepoint one(work);
                    const std::string row_text = dump(protocol::Json::array({rows[i]}));
                    outcome.inserted += std::int64_t(work.exec_params(kInsert, tenant_id, row_text).size());
                    one.release();
                } catch (const pqxx::sql_error& event_error) {
                    if (is_connection_failure(event_error))
                        throw;
                    refusals[i] = "the database refused the event: " + short_reason(event_error.what());
                    log_line("Gateway", tenant_id + ": event " + std::to_string(events[i].wire.id) +
                                            " refused by the database: " + short_reason(event_error.what()));
                }
            }
        }
        // When every event went in, none can have met another event's uid.
        const bool all_new = outcome.inserted == std::int64_t(events.size());
        // The query runs after the inserts and sees their rows too. If two events of one batch
        // share a new uid but differ in payload, the first is stored and the second is found here.
        // It gets the full rows_text, so the positions it returns are indexes into events.
        for (const auto& row : all_new ? pqxx::result() : work.exec_params(kOtherContent, tenant_id, rows_text)) {
            const std::size_t i = row[0].as<std::size_t>();
            // A reason already given by the database is kept.
            if (!refusals[i].empty())
                continue;
            refusals[i] = "event_uid " + events[i].wire.event_uid + " was stored before with other content";
            log_line("Gateway", tenant_id + ": event " + std::to_string(events[i].wire.id) + " refused: its uid " +
                                    events[i].wire.event_uid + " was stored before with other content");
        }
        std::unordered_set<std::int64_t> listed;
        std::int64_t kept = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const protocol::WireEvent& wire = events[i].wire;
            if (!refusals[i].empty()) {
                outcome.refused.push_back({wire.id, wire.event_uid, refusals[i]});
                continue;
            }
            ++kept;
            // An id sent twice is listed once, yet both events count in kept.
            if (listed.insert(wire.id).second)
                outcome.accepted_ids.push_back(wire.id);
        }
        // Kept events that produced no new row were stored before or repeated in the batch. For
        // example, 5 events with 1 refused and 3 inserted give 4 - 3 = 1 duplicate.
        outcome.duplicates = kept - outcome.inserted;
        // The stamp is written even when every event was refused or the batch is empty. In
        // PostgreSQL now() is the transaction's start, so the stored times and the returned one
        // agree, and greatest keeps an older batch from moving last_event_site_time back.
        const pqxx::result stamped = work.exec_params(
            R"sql(
            UPDATE tenants SET last_contact_at = now(), last_batch_at = now(), last_batch_size = $2,
                   last_event_site_time = greatest(last_event_site_time, to_timestamp($3 / 1000.0))
            WHERE tenant_id = $1
            RETURNING to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"+00:00"'))sql",
            tenant_id, events_in_request, latest_ms);
        // Nothing is reported as accepted before the commit succeeds. If its outcome is unknown,
        // the pool raises DatabaseUnavailable, and a resent batch that was stored after all meets
        // its own rows and counts as duplicates.
        work.commit();
        // No returned row means no tenant matched the id, and received_at stays empty.
        outcome.received_at = stamped.empty() ? "" : stamped[0][0].as<std::string>();
        return outcome;
    });
}

} // namespace qv::gateway
