#pragma once
// GatewayStore: everything the gateway keeps in PostgreSQL. Sites (tenants)
// with their hashed API keys and last contact, events stored once by (site,
// event uid) (older workstations' events, which have none, by (site, id)) in
// the order each site sent them, the list of stored backups, the hashed admin
// key and admin sessions. Keeps nothing between calls but PostgreSQL's list of
// zone names, so any number of gateway instances can share one database.

#include "connection_pool.h"
#include "event_facts.h"

#include "protocol/envelope.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace qv::gateway {

// What a site's tenant id and key come to.
enum class SiteAccess {
    Refused,  // unknown tenant or wrong key
    Disabled, // the right key of a site the head office disabled
    Granted,
};

struct StoredBackup {
    std::string file_name;
    std::string snapshot_name;
    std::int64_t size_bytes = 0;
};

class GatewayStore {
public:
    GatewayStore(std::string conninfo, int max_connections);

    // Creates or upgrades the schema (up to a given version, for the upgrade
    // tests); safe when several instances start at once.
    void migrate(int up_to_version = kSchemaVersion);
    static constexpr int kSchemaVersion = 3;

    // Site administration. add_site and rotate_site_key return the site's new API key (only its digest is
    // kept; the old key stops working at once). rotate_site_key and disable_site throw for an unknown site.
    std::string add_site(const std::string& tenant_id, const std::string& name);
    std::string rotate_site_key(const std::string& tenant_id);
    void disable_site(const std::string& tenant_id);
    // Sets a new admin key and ends every admin session.
    void set_admin_key(const std::string& key);
    bool has_admin_key();

    // Granted when the tenant exists, is not disabled and the key is its key; a granted site's last contact
    // is stamped.
    SiteAccess authenticate_site(const std::string& tenant_id, const std::string& api_key);
    // Stores a batch's good events and answers what became of them: accepted ids (stored now, or before
    // with the same content), each once in the batch's order; an event the database refuses, or whose uid
    // was stored with other content, is refused alone.
    // `events_in_request` counts the request's events, good or not (never the batch_size a site claims).
    protocol::SyncAnswer record_batch(const std::string& tenant_id, const std::vector<IncomingEvent>& events,
                                      std::int64_t events_in_request);
    // Records a stored backup file and returns those past the retention count, already unlisted.
    std::vector<StoredBackup> record_backup(const std::string& tenant_id, const StoredBackup& backup, int keep);

    // Admin sessions: a login answers a token, kept only as its digest. An admin key stored in an older
    // gateway's form is stored again in the current one at its first good login.
    std::optional<std::string> open_admin_session(const std::string& admin_key);
    bool admin_session_valid(const std::string& token);
    void close_admin_session(const std::string& token);

    // The head-office page's views, as JSON text.
    std::string sites_overview(const std::string& date);
    std::string clock_ins_on(const std::string& date);
    // A person's events at every site, by the employee code.
    std::string person_events(const std::string& employee_code);
    std::string backups_of(const std::string& tenant_id);

    // Quick connectivity check for the health answer.
    std::string server_time();

private:
    bool _known_time_zone(const std::string& name);

    ConnectionPool pool_;
    std::mutex zones_mutex_;
    std::unordered_set<std::string> zones_; // pg_timezone_names, read once

};

// Tenant ids are also folder names for backups: letters, digits, '-', '_', '.', 1 to 64, starting alphanumeric.
bool valid_tenant_id(const std::string& tenant_id);

} // namespace qv::gateway
