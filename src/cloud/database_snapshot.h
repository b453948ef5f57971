#pragma once
// A point-in-time copy of the live database through SQLite's online backup
// interface, 100 pages per step, on connections of its own. The source is
// read inside one read transaction: in WAL mode the stream workers keep
// writing meanwhile, and their writes neither block the copy nor make it
// start over (they go into the next snapshot).

#include <atomic>
#include <filesystem>

namespace qv {

// Copies source into target (created; must not exist). Throws
// std::runtime_error with SQLite's reason on failure, or when cancel is set.
void copy_database_snapshot(const std::filesystem::path& source, const std::filesystem::path& target,
                            const std::atomic<bool>& cancel);

// The folder of the temporary snapshots: "snapshots" beside the database file.
std::filesystem::path snapshots_folder_for(const std::filesystem::path& database);

// Removes the file, ignoring errors (a snapshot that is gone is what we want).
void remove_snapshot_file(const std::filesystem::path& file) noexcept;

} // namespace qv
