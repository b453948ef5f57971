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

struct CloudSyncConfig {
    bool enabled = true;
    std::string endpoint_url = setting::kCloudEndpointUrl.default_text;
    std::string tenant_id;
    std::string api_key;
    int sync_interval_seconds = 60;
    bool auto_backup = true;
    int backup_interval_hours = 24;

    // Reads the seven settings; numbers that do not read keep their defaults.
    static CloudSyncConfig load(SettingsSource& settings);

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
