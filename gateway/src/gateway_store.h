#pragma once
// GatewayStore: everything the gateway keeps in PostgreSQL. Sites (tenants)
// with their hashed API keys and last contact, events upserted by (site, id)
// in the order each site sent them, the list of stored backups, the hashed
// admin key and admin sessions. Holds no state of its own between calls, so
// any number of gateway instances can share one database.

#include "connection_pool.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::gateway {

// One event of a batch, already checked by the request handler.
struct IncomingEvent {
    std::int64_t id = 0;
    std::string event_type;
    std::optional<std::int64_t> entity_id;
    nlohmann::json payload;
    std::int64_t retry_count = 0;
    std::string created_at; // as the site sent it
    std::string site_time;  // the same instant as ISO 8601 with an offset
};

struct BatchOutcome {
    std::vector<std::int64_t> accepted_ids; // stored now or already stored before, in the batch's order
    int inserted = 0;
    int duplicates = 0;
    std::string received_at;
};

struct StoredBackup {
    std::string file_name;
    std::string snapshot_name;
    std::int64_t size_bytes = 0;
};

class GatewayStore {
public:
    GatewayStore(std::string conninfo, int max_connections);

    // Creates or upgrades the schema; safe when several instances start at once.
    void migrate();

    // Site administration. add_site returns the new site's API key (only its digest is kept).
    std::string add_site(const std::string& tenant_id, const std::string& name);
    // Sets a new admin key; returns it.
    void set_admin_key(const std::string& key);
    bool has_admin_key();

    // True when the tenant exists and the key is its key; stamps its last contact.
    bool authenticate_site(const std::string& tenant_id, const std::string& api_key);
    BatchOutcome record_batch(const std::string& tenant_id, const std::vector<IncomingEvent>& events,
                              std::int64_t batch_size);
    // Records a stored backup file and returns those past the retention count, already unlisted.
    std::vector<StoredBackup> record_backup(const std::string& tenant_id, const StoredBackup& backup, int keep);

    // Admin sessions: a login answers a token, kept only as its digest.
    std::optional<std::string> open_admin_session(const std::string& admin_key);
    bool admin_session_valid(const std::string& token);
    void close_admin_session(const std::string& token);

    // The head-office page's views, as JSON text.
    std::string sites_overview(const std::string& date);
    std::string clock_ins_on(const std::string& date);
    std::string person_events(const std::string& employee_id);
    std::string backups_of(const std::string& tenant_id);

    // Quick connectivity check for the health answer.
    std::string server_time();

private:
    ConnectionPool pool_;
};

// Tenant ids are also folder names for backups: letters, digits, '-', '_', '.', 1 to 64, starting alphanumeric.
bool valid_tenant_id(const std::string& tenant_id);

} // namespace qv::gateway
