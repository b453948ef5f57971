#pragma once
// CloudSyncConfig: the gateway preferences as stored in the settings table
// (their keys and defaults are in the settings registry).

#include "settings/settings_registry.h"

#include <string>

namespace qv {

class DatabaseManager;
class SettingsSource;

// Sent in the header and the body when no tenant id is configured.
inline constexpr const char* kFallbackTenantId = "TENANT-LOCAL-EVAL";
inline constexpr int kMinimumSyncIntervalSeconds = 10;
// The key printed in the first releases' documentation: anyone knows it, so
// a database still holding it counts as having no key and never sends it.
inline constexpr const char* kPublishedSampleApiKey = "qx_demo_client_sample_code";

struct CloudSyncConfig {
    bool enabled = false;
    std::string endpoint_url;
    std::string tenant_id;
    std::string api_key;
    int sync_interval_seconds = 60;
    bool auto_backup = false;
    int backup_interval_hours = 24;

    // Reads the seven settings; numbers that do not read keep their defaults.
    static CloudSyncConfig load(SettingsSource& settings);

    // A gateway address and a key of the site's own: until then nothing is sent.
    bool configured() const;
    // Automatic backups follow the sync switch (and need the gateway configured).
    bool automatic_backups() const { return enabled && auto_backup && backup_interval_hours > 0 && configured(); }

    // The tenant id, or the fallback when none is configured.
    std::string effective_tenant_id() const;
    // endpoint_url without its trailing slashes, to which the API paths are appended.
    std::string base_url() const;
};

// Whether the API key and the database may be sent there: an https address,
// or http to this machine only (127.0.0.0/8, ::1, "localhost"); the scheme in
// any letter case. An address with a user name or password is refused too:
// the API key is what authenticates.
bool is_safe_cloud_endpoint(const std::string& url);
// The endpoint as shown and logged, user information replaced by "***".
std::string masked_cloud_endpoint(const std::string& url);

// 0 stays 0 (manual only); positive values below the minimum are raised to it.
int normalised_sync_interval(int seconds);

} // namespace qv
