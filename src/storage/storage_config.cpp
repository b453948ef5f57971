#include "storage/storage_config.h"

#include "config/constants.h"
#include "database/db_manager.h"
#include "utils/log.h"
#include "utils/text.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "StorageConfig";

bool equals_true_any_case(const std::string& value)
{
    return QString::fromStdString(value).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// A stored length that is not a positive whole number would rotate on every
// frame and leave only too-short chunks (all deleted), so it falls back to
// the default instead.
int parse_chunk_seconds(const std::string& text)
{
    const std::string value = trimmed(text);
    int seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc{} || end != value.data() + value.size() || seconds <= 0) {
        log_line(kLog, "Invalid storage_chunk_seconds '" + text + "'; using " +
                           std::to_string(StorageConfig::kDefaultChunkSeconds));
        return StorageConfig::kDefaultChunkSeconds;
    }
    return seconds;
}

double parse_usage_pct(const std::string& text)
{
    bool ok = false;
    const double value = QString::fromStdString(text).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        log_line(kLog, "Invalid storage_max_quota_pct '" + text + "'; using " +
                           decimal_text(StorageConfig::kDefaultMaxUsagePct));
        return StorageConfig::kDefaultMaxUsagePct;
    }
    return value;
}

} // namespace

StorageConfig::StorageConfig(DatabaseManager& database) : database_(database) { reload(); }

fs::path StorageConfig::default_local_dir() { return config::DATA_DIR() / "recordings"; }

void StorageConfig::reload()
{
    const fs::path default_dir = default_local_dir();
    std::error_code ec;
    fs::create_directories(default_dir, ec);
    if (ec)
        log_line(kLog, "Failed to create the default recordings folder " + default_dir.string() + ": " + ec.message());

    StorageSettings loaded;
    loaded.storage_mode = database_.get_setting("storage_mode", "local");
    loaded.local_dir = database_.get_setting("storage_local_dir", default_dir.string());
    // A blank folder would send chunks to whatever the working folder is.
    if (trimmed(loaded.local_dir.string()).empty())
        loaded.local_dir = default_dir;
    loaded.nas_path = database_.get_setting("storage_nas_path", "");
    loaded.recording_enabled = equals_true_any_case(database_.get_setting("storage_recording_enabled", "true"));
    loaded.chunk_duration_sec = parse_chunk_seconds(database_.get_setting("storage_chunk_seconds", "300"));
    loaded.max_disk_usage_pct = parse_usage_pct(database_.get_setting("storage_max_quota_pct", "95.0"));

    std::lock_guard lock(mutex_);
    settings_ = std::move(loaded);
}

void StorageConfig::save(const std::string& storage_mode, const std::string& local_dir, const std::string& nas_path,
                         bool recording_enabled, int chunk_seconds, double max_usage_pct)
{
    if (!std::isfinite(max_usage_pct))
        max_usage_pct = kDefaultMaxUsagePct;
    database_.set_setting("storage_mode", storage_mode);
    database_.set_setting("storage_local_dir", trimmed(local_dir));
    database_.set_setting("storage_nas_path", trimmed(nas_path));
    database_.set_setting("storage_recording_enabled", recording_enabled ? "true" : "false");
    database_.set_setting("storage_chunk_seconds", std::to_string(std::clamp(chunk_seconds, 60, 3600)));
    database_.set_setting("storage_max_quota_pct", decimal_text(std::clamp(max_usage_pct, 50.0, 98.0)));
    reload();
}

fs::path StorageConfig::get_active_directory() const
{
    const StorageSettings current = settings();
    if (current.storage_mode == "nas") {
        const std::string share = trimmed(current.nas_path.string());
        if (!share.empty()) {
            std::error_code ec;
            if (fs::exists(share, ec) && !ec)
                return share;
        }
    }
    return current.local_dir;
}

StorageSettings StorageConfig::settings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

std::string StorageConfig::storage_mode() const { return settings().storage_mode; }
fs::path StorageConfig::local_dir() const { return settings().local_dir; }
fs::path StorageConfig::nas_path() const { return settings().nas_path; }

bool StorageConfig::recording_enabled() const
{
    std::lock_guard lock(mutex_);
    return settings_.recording_enabled;
}

int StorageConfig::chunk_duration_sec() const
{
    std::lock_guard lock(mutex_);
    return settings_.chunk_duration_sec;
}

double StorageConfig::max_disk_usage_pct() const
{
    std::lock_guard lock(mutex_);
    return settings_.max_disk_usage_pct;
}

} // namespace qv
