#pragma once
// StorageConfig: the recording settings (where chunks go, how long they are,
// how full the disk may get). One instance is shared by every recorder thread
// and the settings and footage pages; reload() replaces the values under a
// lock while recorders read them, and every accessor returns a copy.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace qv {

class DatabaseManager;

struct StorageSettings {
    std::string storage_mode = "local"; // "local" or "nas"
    std::filesystem::path local_dir;
    std::filesystem::path nas_path;
    bool recording_enabled = true;
    int chunk_duration_sec = 300;
    double max_disk_usage_pct = 95.0;
    std::size_t recorder_queue_bytes = std::size_t{256} << 20; // per camera
};

class StorageConfig {
public:
    // A saved chunk lasts at least a minute; shorter stored lengths (tests) still read.
    static constexpr int kShortestSavedChunkSeconds = 60;

    explicit StorageConfig(DatabaseManager& database);
    StorageConfig(const StorageConfig&) = delete;
    StorageConfig& operator=(const StorageConfig&) = delete;

    // The folder used when no local folder is configured: data/recordings.
    static std::filesystem::path default_local_dir();

    // Creates the default local folder when missing, then reads the six settings.
    void reload();
    // The settings as stored now, without using them.
    static StorageSettings read(DatabaseManager& database);
    // Stores the six settings (folders trimmed, length and cap clamped) and reloads.
    void save(const std::string& storage_mode, const std::string& local_dir, const std::string& nas_path,
              bool recording_enabled, int chunk_seconds, double max_usage_pct);
    // Only stores them: a caller inside a transaction reloads after its commit, so
    // settings that were rolled back never reach the recorders.
    void store(const std::string& storage_mode, const std::string& local_dir, const std::string& nas_path,
               bool recording_enabled, int chunk_seconds, double max_usage_pct);

    // The folder a new chunk goes to: the network folder when the mode is
    // "nas" and that folder exists right now, else the local folder.
    std::filesystem::path get_active_directory() const;
    // The folder the settings name (the share in "nas" mode), without asking
    // the disk whether it is there: for the window's thread, which must never
    // wait for a share.
    std::filesystem::path configured_directory() const;

    StorageSettings settings() const;
    std::string storage_mode() const;
    std::filesystem::path local_dir() const;
    std::filesystem::path nas_path() const;
    bool recording_enabled() const;
    int chunk_duration_sec() const;
    double max_disk_usage_pct() const;
    std::size_t recorder_queue_bytes() const;

private:
    DatabaseManager& database_;
    mutable std::mutex mutex_;
    StorageSettings settings_;
};

} // namespace qv
