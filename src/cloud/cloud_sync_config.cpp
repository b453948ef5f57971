#include "cloud/cloud_sync_config.h"

#include "utils/settings_source.h"

#include <QString>

#include <algorithm>

namespace qv {

namespace {

int setting_number(SettingsSource& settings, const char* key, int fallback)
{
    bool ok = false;
    const int value = QString::fromStdString(settings.get_setting(key, std::to_string(fallback))).trimmed().toInt(&ok);
    return ok ? std::max(0, value) : fallback;
}

} // namespace

bool setting_flag(const std::string& value) { return QString::fromStdString(value).toLower() == "true"; }

int normalised_sync_interval(int seconds)
{
    if (seconds <= 0)
        return 0;
    return std::max(seconds, kMinimumSyncIntervalSeconds);
}

CloudSyncConfig CloudSyncConfig::load(SettingsSource& settings)
{
    CloudSyncConfig config;
    config.enabled = setting_flag(settings.get_setting(cloud_keys::kEnabled, "true"));
    config.endpoint_url = settings.get_setting(cloud_keys::kEndpointUrl, kDefaultEndpointUrl);
    config.tenant_id = settings.get_setting(cloud_keys::kTenantId, "");
    config.api_key = settings.get_setting(cloud_keys::kApiKey, "");
    config.sync_interval_seconds = setting_number(settings, cloud_keys::kSyncIntervalSec, 60);
    config.auto_backup = setting_flag(settings.get_setting(cloud_keys::kAutoBackup, "true"));
    config.backup_interval_hours = setting_number(settings, cloud_keys::kBackupIntervalHr, 24);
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
