#pragma once
// CloudSyncConfig: the gateway preferences as stored in the settings table,
// and the setting keys of the cloud engine.

#include <string>

namespace qv {

class DatabaseManager;
class SettingsSource;

namespace cloud_keys {
inline constexpr const char* kEnabled = "cloud_sync_enabled";
inline constexpr const char* kEndpointUrl = "cloud_endpoint_url";
inline constexpr const char* kTenantId = "cloud_tenant_id";
inline constexpr const char* kApiKey = "cloud_api_key";
inline constexpr const char* kSyncIntervalSec = "cloud_sync_interval_sec";
inline constexpr const char* kAutoBackup = "cloud_auto_backup";
inline constexpr const char* kBackupIntervalHr = "cloud_backup_interval_hr";
inline constexpr const char* kLastSyncedAt = "cloud_last_synced_at";
inline constexpr const char* kLastBackupAt = "cloud_last_backup_at";
// When the automatic backup schedule last started counting: the last
// automatic attempt, or the first start with automatic backups on.
inline constexpr const char* kBackupAnchorAt = "cloud_backup_anchor_at";
} // namespace cloud_keys

// Sent in the header and the body when no tenant id is configured.
inline constexpr const char* kFallbackTenantId = "TENANT-LOCAL-EVAL";
inline constexpr const char* kDefaultEndpointUrl = "http://127.0.0.1:8000/api/v1";
inline constexpr int kMinimumSyncIntervalSeconds = 10;

struct CloudSyncConfig {
    bool enabled = true;
    std::string endpoint_url = kDefaultEndpointUrl;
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

// "true" in any case is true, anything else false.
bool setting_flag(const std::string& value);
// 0 stays 0 (manual only); positive values below the minimum are raised to it.
int normalised_sync_interval(int seconds);

} // namespace qv
