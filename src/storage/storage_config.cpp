/*
 * Keeps the storage settings in memory as one copy of the stored values and works out which folder
 * is in use. read() builds the copy, replacing a blank local folder and an unusable length, cap or
 * queue size by defaults; reload() swaps it in under the mutex that the getters also take. save()
 * stores and then reloads, so its values pass the same checks as any others. The folder is decided
 * anew on each call, since a share can come and go.
 */
#include "storage/storage_config.h"

#include "config/constants.h"
#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "utils/log.h"
#include "utils/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "StorageConfig";

// A stored length that is not a positive whole number would rotate on every
// frame and leave only too-short chunks (all deleted), so it falls back to
// the default instead; so does a usage cap that does not read.
double logged_default(const SettingKey& key, const std::string& stored)
{
    log_line(kLog, std::string("Invalid ") + key.name + " '" + stored + "'; using " + key.default_text);
    return default_number(key);
}

} // namespace

StorageConfig::StorageConfig(DatabaseManager& database) : database_(database) { reload(); }

fs::path StorageConfig::default_local_dir() { return config::DATA_DIR() / "recordings"; }

void StorageConfig::reload()
{
    const fs::path default_dir = default_local_dir();
    std::error_code ec;
    // The default folder is made even when another one is configured. A failure is only logged,
    // and the settings still load.
    fs::create_directories(default_dir, ec);
    if (ec)
        log_line(kLog, "Failed to create the default recordings folder " + default_dir.string() + ": " + ec.message());

    // The database is read before the mutex is taken, so getters wait only for the swap and see
    // either the old settings or the new ones, not a mixture.
    StorageSettings loaded = read(database_);
    std::lock_guard lock(mutex_);
    settings_ = std::move(loaded);
}

StorageSettings StorageConfig::read(DatabaseManager& database)
{
    StorageSettings loaded;
    loaded.storage_mode = read_text(database, setting::kStorageMode);
    loaded.local_dir = read_text(database, setting::kStorageLocalDir);
    // A blank folder would send chunks to whatever the working folder is.
    if (trimmed(loaded.local_dir.string()).empty())
        loaded.local_dir = default_local_dir();
    loaded.nas_path = read_text(database, setting::kStorageNasPath);
    loaded.recording_enabled = read_flag(database, setting::kStorageRecordingEnabled);
    const auto chunk = valid_whole(database, setting::kStorageChunkSeconds);
    loaded.chunk_duration_sec =
        chunk ? *chunk
              : static_cast<int>(logged_default(setting::kStorageChunkSeconds,
                                                read_text(database, setting::kStorageChunkSeconds)));
    // The page saves 50 to 98, but any real share of the disk that was stored
    // (a cap set by hand, say 12 %) is honoured as it stands.
    const std::string usage_text = read_text(database, setting::kStorageMaxQuotaPct);
    const auto usage = parse_number(usage_text);
    // Zero, negative and unreadable values fall back, and so does 100.5, while exactly 100 is
    // kept.
    loaded.max_disk_usage_pct = usage && *usage > 0.0 && *usage <= 100.0
                                    ? *usage
                                    : logged_default(setting::kStorageMaxQuotaPct, usage_text);

    // Stored in MiB, kept in bytes: 64 becomes 67108864. The cast comes before the shift, because
    // 2048 MiB would already overflow a 32-bit int.
    const auto queue_mb = valid_whole(database, setting::kStorageRecorderQueueMb);
    loaded.recorder_queue_bytes =
        static_cast<std::size_t>(queue_mb ? *queue_mb
                                          : logged_default(setting::kStorageRecorderQueueMb,
                                                           read_text(database, setting::kStorageRecorderQueueMb)))
        << 20;

    return loaded;
}

void StorageConfig::save(const std::string& storage_mode, const std::string& local_dir, const std::string& nas_path,
                         bool recording_enabled, int chunk_seconds, double max_usage_pct)
{
    store(storage_mode, local_dir, nas_path, recording_enabled, chunk_seconds, max_usage_pct);
    reload();
}

// Changes the database only; the getters keep returning the earlier values until reload() runs.
// The recorder queue size is not among the values written.
void StorageConfig::store(const std::string& storage_mode, const std::string& local_dir, const std::string& nas_path,
                          bool recording_enabled, int chunk_seconds, double max_usage_pct)
{
    database_.set_setting(setting::kStorageMode.name, storage_mode);
    database_.set_setting(setting::kStorageLocalDir.name, trimmed(local_dir));
    database_.set_setting(setting::kStorageNasPath.name, trimmed(nas_path));
    database_.set_setting(setting::kStorageRecordingEnabled.name, flag_text(recording_enabled));
    // Raises a too-short length to the shortest one allowed instead of rejecting it.
    database_.set_setting(setting::kStorageChunkSeconds.name,
                          number_text(setting::kStorageChunkSeconds, std::max(chunk_seconds, kShortestSavedChunkSeconds)));
    database_.set_setting(setting::kStorageMaxQuotaPct.name, number_text(setting::kStorageMaxQuotaPct, max_usage_pct));
}

fs::path StorageConfig::get_active_directory() const
{
    const fs::path configured = configured_directory();
    std::error_code ec;
    // The comparison comes first, so a local folder is returned without touching the disk. A share
    // is used only if it exists and the check gives no error; otherwise the local folder stands in
    // until a later call finds the share again.
    if (configured == local_dir() || (fs::exists(configured, ec) && !ec))
        return configured;
    return local_dir();
}

fs::path StorageConfig::configured_directory() const
{
    // One snapshot supplies mode, share and local folder, so a reload in between cannot mix two
    // sets of settings. In "nas" mode a blank share path yields the local folder.
    const StorageSettings current = settings();
    if (current.storage_mode == "nas") {
        const std::string share = trimmed(current.nas_path.string());
        if (!share.empty())
            return share;
    }
    return current.local_dir;
}

StorageSettings StorageConfig::settings() const
{
    // Returns a copy, so callers can use it after the lock is gone while reload() replaces the
    // original.
    std::lock_guard lock(mutex_);
    return settings_;
}

std::string StorageConfig::storage_mode() const { return settings().storage_mode; }
fs::path StorageConfig::local_dir() const { return settings().local_dir; }
fs::path StorageConfig::nas_path() const { return settings().nas_path; }

bool StorageConfig::recording_enabled() const
{
    // Reads the single field under the lock, which spares copying the strings and paths that
    // settings() would copy.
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

std::size_t StorageConfig::recorder_queue_bytes() const
{
    std::lock_guard lock(mutex_);
    return settings_.recorder_queue_bytes;
}

} // namespace qv
