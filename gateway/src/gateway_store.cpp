/*
 * Keeps the gateway's lasting state in PostgreSQL: sites, events, the list of backups, the admin
 * key and admin sessions. Each method borrows a connection from the pool and runs one transaction
 * in a lambda, so a return or exception before commit() leaves nothing written. migrate() has to
 * create the tables before the other methods can work. The views for the admin page let PostgreSQL
 * build the JSON and return it as text. Keys and session tokens are stored only as hashes or
 * digests; the plain value exists just in the return value.
 */
#include "gateway_store.h"

#include "key_hash.h"

#include "protocol/limits.h"

#include <cctype>
#include <stdexcept>

namespace qv::gateway {

namespace {

// Gateway instances sharing a database must use the same number, since that is what makes one wait
// for another in migrate().
constexpr long long kMigrationLock = 0x51564757; // "QVGW"
// Counted from the login and not extended by use. The session cookie's Max-Age of 43200 seconds is
// the same 12 hours.
constexpr int kSessionHours = 12;

// A database that has recorded version 1 never runs this text again, so a later change belongs in
// a new step, not here. The second step drops the UNIQUE constraint on events by the name
// PostgreSQL gives it from the table and columns. The CHECK on admin_keys allows a single row,
// which set_admin_key overwrites.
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

// Events gain the uid every newer workstation gives them (a reinstalled or
// restored site starts its outbox ids again), the person's code, the event's
// own moment and the site's zone; the numbers a site sends become bigint.
const char* const kSchemaV2 = R"sql(
ALTER TABLE events
    ADD COLUMN event_uid text,
    ADD COLUMN employee_code text,
    ADD COLUMN occurred_at timestamptz,
    ADD COLUMN site_time_zone text,
    ADD COLUMN site_utc_offset integer NOT NULL DEFAULT 0,
    ADD COLUMN site_day text,
    ADD COLUMN status text,
    ADD COLUMN camera_name text,
    ALTER COLUMN retry_count TYPE bigint;
UPDATE events SET occurred_at = site_time,
                  site_day = coalesce(payload->>'date', to_char(site_time AT TIME ZONE 'UTC', 'YYYY-MM-DD')),
                  employee_code = nullif(payload->>'employee_code', ''),
                  status = coalesce(payload->>'status', payload->>'action'),
                  camera_name = payload->>'camera_name'
    WHERE jsonb_typeof(payload) = 'object';
UPDATE events SET occurred_at = site_time WHERE occurred_at IS NULL;
ALTER TABLE events ALTER COLUMN occurred_at SET NOT NULL;
ALTER TABLE events DROP CONSTRAINT events_tenant_id_event_id_key;
CREATE UNIQUE INDEX events_tenant_uid ON events (tenant_id, event_uid) WHERE event_uid IS NOT NULL;
CREATE UNIQUE INDEX events_tenant_id_without_uid ON events (tenant_id, event_id) WHERE event_uid IS NULL;
CREATE INDEX events_employee_code ON events (employee_code);
DROP INDEX events_employee; -- a site's own row id: nothing looks events up by it
DROP INDEX events_site_time;
CREATE INDEX events_site_day ON events (site_day);
ALTER TABLE tenants ALTER COLUMN last_batch_size TYPE bigint;
-- A moment as the site's clock showed it, with the zone named: by the zone when
-- PostgreSQL knows it, else by the offset the site sent.
CREATE FUNCTION site_clock(moment timestamptz, zone text, offset_seconds integer) RETURNS text
LANGUAGE sql STABLE AS $$
    SELECT CASE WHEN moment IS NULL THEN NULL
                WHEN zone IS NOT NULL THEN to_char(moment AT TIME ZONE zone, 'YYYY-MM-DD HH24:MI:SS') || ' ' || zone
                ELSE to_char(moment AT TIME ZONE 'UTC' + make_interval(secs => offset_seconds), 'YYYY-MM-DD HH24:MI:SS')
                     || ' UTC' || CASE WHEN offset_seconds = 0 THEN ''
                                       ELSE CASE WHEN offset_seconds < 0 THEN '-' ELSE '+' END
                                            || to_char(make_interval(secs => abs(offset_seconds)), 'HH24:MI') END
           END
$$;
)sql";

// A site the head office disabled keeps its rows and backups but is refused on every site route.
const char* const kSchemaV3 = R"sql(
ALTER TABLE tenants ADD COLUMN disabled_at timestamptz;
)sql";

const char* const kUnknownSite = "There is no site ";

} // namespace

// Accepts 1 to 64 letters, digits, '-', '_' or '.', starting with a letter or digit: "site-01"
// passes, while "", ".." and "a/b" do not. The server asks this before it queries for a site, and
// add_site before it creates one, so loosening it affects both.
bool valid_tenant_id(const std::string& tenant_id)
{
    if (tenant_id.empty() || tenant_id.size() > 64 || !std::isalnum(static_cast<unsigned char>(tenant_id[0])))
        return false;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (const char c : tenant_id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

GatewayStore::GatewayStore(std::string conninfo, int max_connections) : pool_(std::move(conninfo), max_connections) {}

// Brings the schema up step by step inside one transaction, as far as up_to_version. Running it on
// a current database changes nothing, so each instance can call it at start.
void GatewayStore::migrate(int up_to_version)
{
    pool_.with_connection([up_to_version](pqxx::connection& connection) {
        pqxx::work work(connection);
        // Held until the transaction ends. A second instance starting at the same moment waits
        // here, then reads the version the first one committed and skips the finished steps. It
        // comes before the CREATE TABLE, as two of those at once can collide even with IF NOT
        // EXISTS.
        work.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
        work.exec0("CREATE TABLE IF NOT EXISTS gateway_schema (version integer NOT NULL)");
        // Each step adds its own row, so the highest one is the current version. On an empty table
        // max() gives null, which counts as 0.
        const pqxx::result found = work.exec("SELECT max(version) FROM gateway_schema");
        const int version = found[0][0].is_null() ? 0 : found[0][0].as<int>();
        // Refuses to work on tables this program does not know. A new step therefore needs
        // kSchemaVersion raised with it, or the next start would throw here.
        if (version > kSchemaVersion)
            throw std::runtime_error("The database was set up by a newer gateway (schema " + std::to_string(version) +
                                     ").");
        // The version read above stays fixed while the steps run in order: a new database takes 1,
        // 2 and 3, while one at version 1 skips the first and takes 2 and 3. The order matters,
        // because later steps alter tables that the first creates.
        if (version < 1 && up_to_version >= 1) {
            work.exec0(kSchemaV1);
            work.exec0("INSERT INTO gateway_schema (version) VALUES (1)");
        }
        if (version < 2 && up_to_version >= 2) {
            // Fills the new columns from the stored payloads, then sets occurred_at for the rows
            // still without it, and only then makes it NOT NULL; with rows left empty that last
            // change would fail. It also swaps the one uniqueness rule for two: by event_uid where
            // there is one, by event_id where there is none.
            work.exec0(kSchemaV2);
            work.exec0("INSERT INTO gateway_schema (version) VALUES (2)");
        }
        if (version < 3 && up_to_version >= 3) {
            work.exec0(kSchemaV3);
            work.exec0("INSERT INTO gateway_schema (version) VALUES (3)");
        }
        // PostgreSQL can roll back table changes too, so a failure in any step leaves the database
        // at the version it had before.
        work.commit();
    });
}

// Returns the new key in plain text, the only time it can be seen, since the table keeps just its
// hash. A lost key has to be replaced with rotate_site_key.
std::string GatewayStore::add_site(const std::string& tenant_id, const std::string& name)
{
    if (!valid_tenant_id(tenant_id))
        throw std::invalid_argument("A tenant id is 1 to 64 letters, digits, '-', '_' or '.', starting with a letter "
                                    "or digit.");
    const std::string key = random_secret("qvk_");
    pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        // An existing id makes the insert do nothing and return no row, so the old site keeps its
        // name and key. Letting the database decide also settles two calls for the same id at
        // once, where a separate look beforehand would not.
        const pqxx::result inserted = work.exec_params(
            "INSERT INTO tenants (tenant_id, name, key_hash) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING RETURNING 1",
            tenant_id, name, hash_key(key));
        if (inserted.empty())
            throw std::invalid_argument("The tenant " + tenant_id + " exists already.");
        work.commit();
    });
    return key;
}

// The old key stops working when this commits, so the site is refused until it is given the new
// one. disabled_at is not touched: a disabled site stays disabled with its new key.
std::string GatewayStore::rotate_site_key(const std::string& tenant_id)
{
    const std::string key = random_secret("qvk_");
    pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        // RETURNING gives a row only when the update found the site, so an empty result means the
        // id is unknown.
        if (work.exec_params("UPDATE tenants SET key_hash = $2 WHERE tenant_id = $1 RETURNING 1", tenant_id,
                             hash_key(key))
                .empty())
            throw std::invalid_argument(kUnknownSite + tenant_id + ".");
        work.commit();
    });
    return key;
}

void GatewayStore::disable_site(const std::string& tenant_id)
{
    pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        // coalesce keeps the first moment, so disabling a site twice does not move the date.
        // Nothing is deleted; authenticate_site reads this column on each request.
        if (work.exec_params("UPDATE tenants SET disabled_at = coalesce(disabled_at, now()) WHERE tenant_id = $1 "
                             "RETURNING 1",
                             tenant_id)
                .empty())
            throw std::invalid_argument(kUnknownSite + tenant_id + ".");
        work.commit();
    });
}

void GatewayStore::set_admin_key(const std::string& key)
{
    pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        // Row 1 is inserted the first time and overwritten after that, so there is one admin key
        // and setting another ends the old one.
        work.exec_params("INSERT INTO admin_keys (id, key_hash) VALUES (1, $1) "
                         "ON CONFLICT (id) DO UPDATE SET key_hash = excluded.key_hash",
                         hash_key(key));
        // In the same transaction as the new key, so logins opened with the old key end at the
        // very moment it does.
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

// Checks a site's key and, when access is granted, notes the contact. The refusing paths return
// before commit(), with nothing written to lose.
SiteAccess GatewayStore::authenticate_site(const std::string& tenant_id, const std::string& api_key)
{
    return pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        const pqxx::result found = work.exec_params(
            "SELECT key_hash, disabled_at IS NOT NULL FROM tenants WHERE tenant_id = $1", tenant_id);
        // An unknown tenant costs the same digest as a known one, so timing does not tell them apart.
        const std::string stored = found.empty() ? hash_key("") : found[0][0].as<std::string>();
        if (!key_matches(api_key, stored) || found.empty())
            return SiteAccess::Refused;
        // Looked at only after the key has matched, so a caller with a wrong key gets the plain
        // refusal and does not learn that the site is disabled.
        if (found[0][1].as<bool>())
            return SiteAccess::Disabled;
        work.exec_params("UPDATE tenants SET last_contact_at = now() WHERE tenant_id = $1", tenant_id);
        work.commit();
        return SiteAccess::Granted;
    });
}

std::vector<StoredBackup> GatewayStore::record_backup(const std::string& tenant_id, const StoredBackup& backup,
                                                      int keep)
{
    return pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::work work(connection);
        // Makes uploads of one site take turns, while other sites carry on; the text is hashed
        // because an advisory lock takes a number. Without it, with 10 kept, two uploads at once
        // would each see 10 old rows and their own, both pick the same oldest row to delete, and
        // leave 11.
        work.exec_params("SELECT pg_advisory_xact_lock(hashtextextended($1, 1))", tenant_id);
        work.exec_params("INSERT INTO backups (tenant_id, file_name, snapshot_name, size_bytes) VALUES ($1, $2, $3, $4)",
                         tenant_id, backup.file_name, backup.snapshot_name, backup.size_bytes);
        work.exec_params("UPDATE tenants SET last_contact_at = now() WHERE tenant_id = $1", tenant_id);
        // Keeps the newest rows by id, and the one just inserted has the highest. With 10 to keep
        // and 11 present, the oldest goes. The deleted rows come back so that the caller can
        // remove their files once this has committed.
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

// Exchanges the admin key for a new session token. No key set and a wrong key both give nullopt,
// so the caller cannot tell them apart.
std::optional<std::string> GatewayStore::open_admin_session(const std::string& admin_key)
{
    return pool_.with_connection([&](pqxx::connection& connection) -> std::optional<std::string> {
        pqxx::work work(connection);
        const pqxx::result found = work.exec("SELECT key_hash FROM admin_keys WHERE id = 1");
        if (found.empty() || !key_matches(admin_key, found[0][0].as<std::string>()))
            return std::nullopt;
        // A stored hash can be renewed only while the plain key is at hand, which is here, after
        // it has matched. It commits together with the new session.
        if (is_legacy_hash(found[0][0].as<std::string>()))
            work.exec_params("UPDATE admin_keys SET key_hash = $1 WHERE id = 1", hash_key(admin_key));
        const std::string token = random_secret("qvs_");
        // Expired sessions are cleared at each login, so no separate job is needed; until then
        // admin_session_valid ignores them by their date.
        work.exec0("DELETE FROM admin_sessions WHERE expires_at < now()");
        // Only the digest is stored, so a row in this table cannot be used as a cookie. The expiry
        // comes from the database clock, which instances on different machines share.
        work.exec_params("INSERT INTO admin_sessions (token_digest, expires_at) "
                         "VALUES ($1, now() + make_interval(hours => $2))",
                         token_digest(token), kSessionHours);
        work.commit();
        return token;
    });
}

bool GatewayStore::admin_session_valid(const std::string& token)
{
    // A request without a session cookie arrives here as "" and is answered without taking a
    // connection from the pool.
    if (token.empty())
        return false;
    return pool_.with_connection([&](pqxx::connection& connection) {
        pqxx::read_transaction work(connection);
        // Only reads, so using a session does not prolong it. The token is digested in the same
        // way as at login, and the lookup goes by primary key.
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
        // An unknown or already closed token matches no row, which is not an error, so logging out
        // twice does no harm.
        work.exec_params("DELETE FROM admin_sessions WHERE token_digest = $1", token_digest(token));
        work.commit();
    });
}

namespace {

// Runs a SELECT and returns its rows as one JSON array in text form. The sql argument is pasted
// into the statement, so it must be text from this program; values that come from a request go
// through the numbered parameters.
template <typename... Parameters>
std::string json_query(ConnectionPool& pool, const std::string& sql, const Parameters&... parameters)
{
    return pool.with_connection([&](pqxx::connection& connection) {
        pqxx::read_transaction work(connection);
        // row_to_json names its fields after the columns, so the aliases in the queries below are
        // the JSON keys the page receives. json_agg gives null for no rows, which coalesce turns
        // into "[]".
        const pqxx::result result = work.exec_params(
            "SELECT coalesce(json_agg(row_to_json(t)), '[]')::text FROM (" + sql + ") t", parameters...);
        return result[0][0].as<std::string>();
    });
}

// Times go to the page as UTC ISO 8601; the browser shows them in its own zone.
#define QV_UTC(column) "to_char(" column " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"
// An event's moment and its receipt, both on the site's clock with the zone named.
#define QV_SITE_CLOCKS(e)                                                                                      \
    "site_clock(" e ".occurred_at, " e ".site_time_zone, " e ".site_utc_offset) AS site_time, "                 \
    "site_clock(" e ".received_at, " e ".site_time_zone, " e ".site_utc_offset) AS received_site_time"

// Taken from the protocol's own table of names, so the queries do not repeat the event type as a
// literal that could drift from it.
std::string clock_in_name() { return std::string(protocol::event_type_name(protocol::EventType::ClockIn)); }

} // namespace

std::string GatewayStore::sites_overview(const std::string& date)
{
    // The CASE order decides the label: disabled wins over the rest, then a last batch of full
    // size counts as catching up, as more may be waiting. With no batch yet the size is null, that
    // comparison is not true, and the next branch applies. lag_seconds is the batch's arrival
    // minus its last event's time: 10:05:00 minus 10:00:00 gives 300.
    return json_query(pool_, R"sql(
        SELECT t.tenant_id, t.name, )sql" QV_UTC("t.last_contact_at") R"sql( AS last_contact_at,
               )sql" QV_UTC("t.last_batch_at") R"sql( AS last_batch_at, t.last_batch_size,
               CASE WHEN t.disabled_at IS NOT NULL THEN 'disabled'
                    WHEN t.last_batch_size >= $3 THEN 'catching up' WHEN t.last_batch_at IS NULL THEN 'no events yet'
                    ELSE 'up to date' END AS backlog,
               extract(epoch FROM t.last_batch_at - t.last_event_site_time)::bigint AS lag_seconds,
               (SELECT count(*) FROM events e WHERE e.tenant_id = t.tenant_id) AS events,
               (SELECT count(*) FROM events e WHERE e.tenant_id = t.tenant_id AND e.event_type = $2
                   AND e.site_day = $1) AS clock_ins_today,
               (SELECT count(*) FROM backups b WHERE b.tenant_id = t.tenant_id) AS backups,
               (SELECT )sql" QV_UTC("max(b.received_at)") R"sql( FROM backups b WHERE b.tenant_id = t.tenant_id)
                   AS last_backup_at
        FROM tenants t ORDER BY t.tenant_id)sql",
                      date, clock_in_name(), std::int64_t(protocol::kMaxEventsPerBatch));
}

// The clock-ins of a day are those on that day of the site's own calendar.
std::string GatewayStore::clock_ins_on(const std::string& date)
{
    // site_clock shows a moment in the site's zone, or by its offset when no zone is stored: 10:00
    // UTC with 19800 seconds reads "15:30:00 UTC+05:30" after the date. The limit of 2000 rows
    // holds for all sites together, in tenant order.
    return json_query(pool_, R"sql(
        SELECT e.tenant_id, e.event_id, e.employee_code, e.status, e.camera_name, )sql" QV_SITE_CLOCKS("e") R"sql(
        FROM events e
        WHERE e.event_type = $2 AND e.site_day = $1
        ORDER BY e.tenant_id, e.occurred_at, e.event_id
        LIMIT 2000)sql",
                      date, clock_in_name());
}

std::string GatewayStore::person_events(const std::string& employee_code)
{
    // Not restricted to a site, so the result lists events from each tenant that uses this code.
    // The newest come first, so the limit of 500 drops the oldest.
    return json_query(pool_, R"sql(
        SELECT e.tenant_id, e.event_id, e.event_type, e.employee_code, e.status, )sql" QV_SITE_CLOCKS("e") R"sql(
        FROM events e WHERE e.employee_code = $1
        ORDER BY e.occurred_at DESC, e.tenant_id, e.event_id
        LIMIT 500)sql",
                      employee_code);
}

std::string GatewayStore::backups_of(const std::string& tenant_id)
{
    // Sorted by id, the same order record_backup trims by, so the last entry is the next to
    // expire. An unknown tenant gives "[]".
    return json_query(pool_, R"sql(
        SELECT b.snapshot_name, b.size_bytes, )sql" QV_UTC("b.received_at") R"sql( AS received_at
        FROM backups b WHERE b.tenant_id = $1 ORDER BY b.id DESC)sql",
                      tenant_id);
}

std::string GatewayStore::server_time()
{
    return pool_.with_connection([](pqxx::connection& connection) {
        pqxx::read_transaction work(connection);
        // Uses the database's clock, so gateway instances report one time whatever their own
        // clocks say. The escaped quotes make to_char copy the T and the offset as they stand; US
        // gives six digits of microseconds.
        return work.exec("SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"+00:00\"')")[0][0]
            .as<std::string>();
    });
}

} // namespace qv::gateway
