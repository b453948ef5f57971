/*
 * Loads the stored gateway preferences and derives from them what the requests use: the tenant id,
 * the base address and whether there is enough to send at all. Separate free functions judge an
 * address, mask it for display and normalise the interval; load() calls none of them and keeps the
 * values as read.
 */
#include "cloud/cloud_sync_config.h"

#include "settings/setting_values.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace qv {

namespace {

bool is_loopback_host(const QString& host)
{
    if (host == QLatin1String("localhost") || host == QLatin1String("::1"))
        return true;
    // Only the full four-part form counts: a shortened 127.1 has two parts and is refused, as is a
    // part that is empty or 256.
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        bool ok = false;
        const int value = part.toInt(&ok);
        return ok && value >= 0 && value <= 255;
    });
}

} // namespace

bool is_safe_cloud_endpoint(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    return is_loopback_host(parsed.host().toLower());
}

std::string masked_cloud_endpoint(const std::string& url)
{
    QUrl parsed(QString::fromStdString(url));
    if (parsed.isValid() && parsed.userInfo().isEmpty())
        return url;
    // An address that does not parse cannot have its user information replaced, so an '@' anywhere
    // hides it whole.
    if (!parsed.isValid())
        return url.find('@') == std::string::npos ? url : std::string("***"); // unreadable: nothing of it shown
    parsed.setUserInfo(QStringLiteral("***"));
    return parsed.toString().toStdString();
}

int normalised_sync_interval(int seconds)
{
    // For example -5 gives 0, 3 gives 10 and 60 stays 60.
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

bool CloudSyncConfig::configured() const
{
    // The tenant id is not required, because effective_tenant_id() fills in for an empty one.
    return !endpoint_url.empty() && !api_key.empty() && api_key != kPublishedSampleApiKey;
}

std::string CloudSyncConfig::effective_tenant_id() const
{
    return tenant_id.empty() ? std::string(kFallbackTenantId) : tenant_id;
}

std::string CloudSyncConfig::base_url() const
{
    // The appended paths begin with a slash of their own, so one left here would be doubled.
    std::string url = endpoint_url;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

} // namespace qv
