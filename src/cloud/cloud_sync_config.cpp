#include "cloud/cloud_sync_config.h"

#include "settings/setting_values.h"

#include <algorithm>

namespace qv {

int normalised_sync_interval(int seconds)
{
    if (seconds <= 0)
        return 0;
    return std::max(seconds, kMinimumSyncIntervalSeconds);
}

CloudSyncConfig CloudSyncConfig::load(SettingsSource& settings)
{
    CloudSyncConfig config;
    config.enabled = read_flag(settings, setting::kCloudSyncEnabled);
    config.endpoint_url = read_text(settings, setting::kCloudEndpointUrl);
    config.tenant_id = read_text(settings, setting::kCloudTenantId);
    config.api_key = read_text(settings, setting::kCloudApiKey);
    config.sync_interval_seconds = read_whole(settings, setting::kCloudSyncIntervalSec);
    config.auto_backup = read_flag(settings, setting::kCloudAutoBackup);
    config.backup_interval_hours = read_whole(settings, setting::kCloudBackupIntervalHr);
    return config;
}

std::string CloudSyncConfig::effective_tenant_id() const
{
    return tenant_id.empty() ? std::string(kFallbackTenantId) : tenant_id;
}

std::string CloudSyncConfig::base_url() const
{
    std::string url = endpoint_url;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

} // namespace qv
