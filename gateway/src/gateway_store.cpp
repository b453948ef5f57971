#include "gateway_store.h"

#include "key_hash.h"

#include <cctype>
#include <stdexcept>

namespace qv::gateway {

namespace {

constexpr int kSchemaVersion = 1;
constexpr long long kMigrationLock = 0x51564757; // "QVGW"
constexpr int kSessionHours = 12;

const char* const kSchemaV1 = R"sql(
CREATE TABLE tenants (
    tenant_id text PRIMARY KEY,
    name text NOT NULL DEFAULT '',
    key_hash text NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now(),
    last_contact_at timestamptz,
    last_batch_at timestamptz,
    last_batch_size integer,
    last_event_site_time timestamptz
);
CREATE TABLE events (
    seq bigserial PRIMARY KEY,
    tenant_id text NOT NULL REFERENCES tenants (tenant_id),
    event_id bigint NOT NULL,
    event_type text NOT NULL,
    entity_id bigint,
    employee_id text,
    payload jsonb NOT NULL,
    retry_count integer NOT NULL DEFAULT 0,
    created_at_text text NOT NULL,
    site_time timestamptz NOT NULL,
    received_at timestamptz NOT NULL DEFAULT now(),
    UNIQUE (tenant_id, event_id)
);
CREATE INDEX events_site_time ON events (site_time);
CREATE INDEX events_employee ON events (employee_id);
CREATE TABLE backups (
    id bigserial PRIMARY KEY,
    tenant_id text NOT NULL REFERENCES tenants (tenant_id),
    file_name text NOT NULL,
    snapshot_name text NOT NULL,
    size_bytes bigint NOT NULL,
    received_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX backups_tenant ON backups (tenant_id, id);
CREATE TABLE admin_keys (
    id integer PRIMARY KEY CHECK (id = 1),
    key_hash text NOT NULL
);
CREATE TABLE admin_sessions (
    token_digest text PRIMARY KEY,
    expires_at timestamptz NOT NULL
);
)sql";

} // namespace

bool valid_tenant_id(const std::string& tenant_id)
{
    if (tenant_id.empty() || tenant_id.size() > 64 || !std::isalnum(static_cast<unsigned char>(tenant_id[0])))
        return false;
    for (const char c : tenant_id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

GatewayStore::GatewayStore(std::string conninfo, int max_connections) : pool_(std::move(conninfo), max_connections) {}

void GatewayStore::migrate()
{
    pool_.with_connection([](pqxx::connection& connection) {
        pqxx::work work(connection);
        work.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
        work.exec0("CREATE TABLE IF NOT EXISTS gateway_schema (version integer NOT NULL)");
        const pqxx::result found = work.exec("SELECT max(version) FROM gateway_schema");
        const int version = found[0][0].is_null() ? 0 : found[0][0].as<int>();
        if (version > kSchemaVersion)
            throw std::runtime_error("The database was set up by a newer gateway (schema " + std::to_string(version) +
                                     ").");
        if (version < 1) {
            work.exec0(kSchemaV1);
            work.exec0("INSERT INTO gateway_schema (version) VALUES (1)");
        }
        work.commit();
    });
}

std::string GatewayStore::add_site(const std::string& tenant_id, const std::string& name)
{
    if (!valid_tenant_id(tenant_id))
        throw std::invalid_argument("A tenant id is 1 to 64 letters, digits, '-', '_' or '.', starting with a letter "
                                    "or digit.");
    const std::string key = random_secret("qvk_");
    pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        const pqxx::result inserted = work.exec_params(
            "INSERT INTO tenants (tenant_id, name, key_hash) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING RETURNING 1",
            tenant_id, name, hash_site_key(key));
        if (inserted.empty())
            throw std::invalid_argument("The tenant " + tenant_id + " exists already.");
        work.commit();
    });
    return key;
}

void GatewayStore::set_admin_key(const std::string& key)
{
    pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        work.exec_params("INSERT INTO admin_keys (id, key_hash) VALUES (1, $1) "
                         "ON CONFLICT (id) DO UPDATE SET key_hash = excluded.key_hash",
                         hash_admin_key(key));
        work.exec0("DELETE FROM admin_sessions");
        work.commit();
    });
}

bool GatewayStore::has_admin_key()
{
    return pool_.with_connection([](pqxx::connection& connection) {
        pqxx::read_transaction work(connection);
        return !work.exec("SELECT 1 FROM admin_keys").empty();
    });
}

bool GatewayStore::authenticate_site(const std::string& tenant_id, const std::string& api_key)
{
    return pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        const pqxx::result found = work.exec_params("SELECT key_hash FROM tenants WHERE tenant_id = $1", tenant_id);
        // An unknown tenant costs the same digest as a known one, so timing does not tell them apart.
        const std::string stored = found.empty() ? hash_site_key("") : found[0][0].as<std::string>();
        const bool matches = key_matches(api_key, stored) && !found.empty();
        if (matches) {
            work.exec_params("UPDATE tenants SET last_contact_at = now() WHERE tenant_id = $1", tenant_id);
            work.commit();
        }
        return matches;
    });
}

BatchOutcome GatewayStore::record_batch(const std::string& tenant_id, const std::vector<IncomingEvent>& events,
                                        std::int64_t batch_size)
{
    nlohmann::json rows = nlohmann::json::array();
    for (const IncomingEvent& event : events) {
        nlohmann::json row;
        row["id"] = event.id;
        row["event_type"] = event.event_type;
        row["entity_id"] = event.entity_id ? nlohmann::json(*event.entity_id) : nlohmann::json();
        row["payload"] = event.payload;
        row["retry_count"] = event.retry_count;
        row["created_at"] = event.created_at;
        row["site_time"] = event.site_time;
        rows.push_back(std::move(row));
    }
    const std::string rows_text = rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        // One site's batches are stored one after the other, whichever instance receives them.
        work.exec_params("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", tenant_id);
        const pqxx::result inserted = work.exec_params(
            R"sql(
            INSERT INTO events (tenant_id, event_id, event_type, entity_id, employee_id, payload, retry_count,
                                created_at_text, site_time)
            SELECT $1, (e->>'id')::bigint, e->>'event_type', (e->>'entity_id')::bigint,
                   CASE WHEN jsonb_typeof(e->'payload') = 'object' THEN e->'payload'->>'employee_id' END,
                   e->'payload', (e->>'retry_count')::integer, e->>'created_at', (e->>'site_time')::timestamptz
            FROM jsonb_array_elements($2::jsonb) WITH ORDINALITY AS input(e, n)
            ORDER BY n
            ON CONFLICT (tenant_id, event_id) DO NOTHING
            RETURNING event_id)sql",
            tenant_id, rows_text);
        const pqxx::result stamped = work.exec_params(
            R"sql(
            UPDATE tenants SET last_contact_at = now(), last_batch_at = now(), last_batch_size = $2,
                   last_event_site_time = greatest(last_event_site_time,
                       (SELECT max((e->>'site_time')::timestamptz) FROM jsonb_array_elements($3::jsonb) AS input(e)))
            WHERE tenant_id = $1
            RETURNING to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"+00:00"'))sql",
            tenant_id, batch_size, rows_text);
        work.commit();
        BatchOutcome outcome;
        for (const IncomingEvent& event : events)
            outcome.accepted_ids.push_back(event.id);
        outcome.inserted = static_cast<int>(inserted.size());
        outcome.duplicates = static_cast<int>(events.size()) - outcome.inserted;
        outcome.received_at = stamped.empty() ? "" : stamped[0][0].as<std::string>();
        return outcome;
    });
}

std::vector<StoredBackup> GatewayStore::record_backup(const std::string& tenant_id, const StoredBackup& backup,
                                                      int keep)
{
    return pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        work.exec_params("SELECT pg_advisory_xact_lock(hashtextextended($1, 1))", tenant_id);
        work.exec_params("INSERT INTO backups (tenant_id, file_name, snapshot_name, size_bytes) VALUES ($1, $2, $3, $4)",
                         tenant_id, backup.file_name, backup.snapshot_name, backup.size_bytes);
        work.exec_params("UPDATE tenants SET last_contact_at = now() WHERE tenant_id = $1", tenant_id);
        const pqxx::result old = work.exec_params(
            "DELETE FROM backups WHERE tenant_id = $1 AND id NOT IN "
            "(SELECT id FROM backups WHERE tenant_id = $1 ORDER BY id DESC LIMIT $2) "
            "RETURNING file_name, snapshot_name, size_bytes",
            tenant_id, keep);
        work.commit();
        std::vector<StoredBackup> removed;
        for (const auto& row : old)
            removed.push_back({row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::int64_t>()});
        return removed;
    });
}

std::optional<std::string> GatewayStore::open_admin_session(const std::string& admin_key)
{
    return pool_.with_connection([&](pqxx::connection& connection) -> std::optional<std::string> {
        pqxx::work work(connection);
        const pqxx::result found = work.exec("SELECT key_hash FROM admin_keys WHERE id = 1");
        if (found.empty() || !key_matches(admin_key, found[0][0].as<std::string>()))
            return std::nullopt;
        const std::string token = random_secret("qvs_");
        work.exec0("DELETE FROM admin_sessions WHERE expires_at < now()");
        work.exec_params("INSERT INTO admin_sessions (token_digest, expires_at) "
                         "VALUES ($1, now() + make_interval(hours => $2))",
                         token_digest(token), kSessionHours);
        work.commit();
        return token;
    });
}

bool GatewayStore::admin_session_valid(const std::string& token)
{
    if (token.empty())
        return false;
    return pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::read_transaction work(connection);
        return !work
                    .exec_params("SELECT 1 FROM admin_sessions WHERE token_digest = $1 AND expires_at > now()",
                                 token_digest(token))
                    .empty();
    });
}

void GatewayStore::close_admin_session(const std::string& token)
{
    pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        work.exec_params("DELETE FROM admin_sessions WHERE token_digest = $1", token_digest(token));
        work.commit();
    });
}

namespace {

std::string json_query(ConnectionPool& pool, const std::string& sql, const std::string& parameter)
{
    return pool.with_connection([&](pqxx::connection& connection) {
        pqxx::read_transaction work(connection);
        const pqxx::result result =
            work.exec_params("SELECT coalesce(json_agg(row_to_json(t)), '[]')::text FROM (" + sql + ") t", parameter);
        return result[0][0].as<std::string>();
    });
}

// Times go to the page as UTC ISO 8601; the browser shows them in its own zone.
#define QV_UTC(column) "to_char(" column " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"

} // namespace

std::string GatewayStore::sites_overview(const std::string& date)
{
    return json_query(pool_, R"sql(
        SELECT t.tenant_id, t.name, )sql" QV_UTC("t.last_contact_at") R"sql( AS last_contact_at,
               )sql" QV_UTC("t.last_batch_at") R"sql( AS last_batch_at, t.last_batch_size,
               CASE WHEN t.last_batch_size >= 50 THEN 'catching up' WHEN t.last_batch_at IS NULL THEN 'no events yet'
                    ELSE 'up to date' END AS backlog,
               extract(epoch FROM t.last_batch_at - t.last_event_site_time)::bigint AS lag_seconds,
               (SELECT count(*) FROM events e WHERE e.tenant_id = t.tenant_id) AS events,
               (SELECT count(*) FROM events e WHERE e.tenant_id = t.tenant_id AND e.event_type = 'clock_in'
                   AND coalesce(e.payload->>'date', to_char(e.site_time AT TIME ZONE 'UTC', 'YYYY-MM-DD')) = $1)
                   AS clock_ins_today,
               (SELECT count(*) FROM backups b WHERE b.tenant_id = t.tenant_id) AS backups,
               (SELECT )sql" QV_UTC("max(b.received_at)") R"sql( FROM backups b WHERE b.tenant_id = t.tenant_id)
                   AS last_backup_at
        FROM tenants t ORDER BY t.tenant_id)sql",
                      date);
}

std::string GatewayStore::clock_ins_on(const std::string& date)
{
    return json_query(pool_, R"sql(
        SELECT e.tenant_id, e.event_id, e.employee_id, e.payload->>'status' AS status,
               e.payload->>'camera_name' AS camera_name, e.created_at_text AS site_time,
               )sql" QV_UTC("e.received_at") R"sql( AS received_at
        FROM events e
        WHERE e.event_type = 'clock_in'
          AND coalesce(e.payload->>'date', to_char(e.site_time AT TIME ZONE 'UTC', 'YYYY-MM-DD')) = $1
        ORDER BY e.tenant_id, e.site_time, e.event_id
        LIMIT 2000)sql",
                      date);
}

std::string GatewayStore::person_events(const std::string& employee_id)
{
    return json_query(pool_, R"sql(
        SELECT e.tenant_id, e.event_id, e.event_type, e.payload, e.created_at_text AS site_time,
               )sql" QV_UTC("e.received_at") R"sql( AS received_at
        FROM events e WHERE e.employee_id = $1
        ORDER BY e.site_time DESC, e.tenant_id, e.event_id
        LIMIT 500)sql",
                      employee_id);
}

std::string GatewayStore::backups_of(const std::string& tenant_id)
{
    return json_query(pool_, R"sql(
        SELECT b.snapshot_name, b.size_bytes, )sql" QV_UTC("b.received_at") R"sql( AS received_at
        FROM backups b WHERE b.tenant_id = $1 ORDER BY b.id DESC)sql",
                      tenant_id);
}

std::string GatewayStore::server_time()
{
    return pool_.with_connection([](pqxx::connection& connection) {
        pqxx::read_transaction work(connection);
        return work.exec("SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"+00:00\"')")[0][0]
            .as<std::string>();
    });
}

} // namespace qv::gateway
