// Index of recorded video chunks. The recorder threads and the storage
// clean-up call these, so a database failure is logged and reported as
// false / empty instead of stopping the recording.

#include "database/db_manager.h"
#include "utils/log.h"

namespace qv {

namespace {

// Both queries that feed read_recordings select this list. read_recording fetches columns by name,
// so a column it reads must also appear here.
constexpr const char* kRecordingColumns =
    "id, camera_id, camera_name, date, start_time, end_time, file_path, file_size, duration_seconds, created_at";

// Reads the row the statement currently stands on, so step() must have returned true first.
RecordingEntry read_recording(const Statement& row)
{
    RecordingEntry entry;
    entry.id = row.get_int64("id");
    // add_recording accepts a chunk without a camera id, so NULL is legal here; the field then
    // keeps its initial value instead of taking a number that looks like a real id.
    if (!row.is_null("camera_id"))
        entry.camera_id = row.get_int64("camera_id");
    entry.camera_name = row.get_text("camera_name");
    entry.date = row.get_text("date");
    entry.start_time = row.get_text("start_time");
    entry.end_time = row.get_text("end_time");
    entry.file_path = row.get_text("file_path");
    entry.file_size = row.get_int64("file_size");
    entry.duration_seconds = row.get_int64("duration_seconds");
    entry.created_at = row.get_text("created_at");
    return entry;
}

// Steps the statement to its end, so parameters must be bound before the call. An exception
// part-way drops the rows gathered so far: callers return the whole result or an empty list, not a
// part of it.
std::vector<RecordingEntry> read_recordings(Statement& statement)
{
    std::vector<RecordingEntry> entries;
    while (statement.step())
        entries.push_back(read_recording(statement));
    return entries;
}

} // namespace

bool DatabaseManager::add_recording(std::optional<std::int64_t> camera_id, const std::string& camera_name,
                                    const std::string& date, const std::string& start_time,
                                    const std::string& end_time, const std::string& file_path,
                                    std::int64_t file_size, std::int64_t duration_seconds)
{
    try {
        // REPLACE deletes the entry with the same path and writes a new row
        // (with a new id) in one statement, so a re-indexed chunk never
        // appears twice or not at all.
        Statement statement(get_connection(),
                            "INSERT OR REPLACE INTO recordings (camera_id, camera_name, date, start_time, end_time, "
                            "file_path, file_size, duration_seconds) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        // Values bind by position and must follow the order of the column list above.
        statement
            .bind_all(camera_id, camera_name, date, start_time, end_time, file_path, file_size, duration_seconds)
            .run();
        return true;
    } catch (const std::exception& error) {
        log_line("DB", std::string("Error adding recording: ") + error.what());
        return false;
    }
}

// Each filter is optional and both combine with AND. Chunks stored without a camera id appear only
// when no camera is asked for. An empty result can mean no match or a database failure; only the
// log tells them apart.
std::vector<RecordingEntry> DatabaseManager::get_recordings(std::optional<std::int64_t> camera_id,
                                                            const std::optional<std::string>& date)
{
    try {
        // Numbered parameters let one bound value serve both the NULL test and the comparison.
        // With camera 3 and no date, the second condition holds for every row and the first keeps
        // only camera 3.
        Statement statement(get_connection(), std::string("SELECT ") + kRecordingColumns +
                                                  " FROM recordings WHERE (?1 IS NULL OR camera_id = ?1) "
                                                  "AND (?2 IS NULL OR date = ?2) ORDER BY start_time, id");
        // An empty day means every day.
        std::optional<std::string> day_filter;
        if (date && !date->empty())
            day_filter = *date;
        statement.bind_all(camera_id, day_filter);
        return read_recordings(statement);
    } catch (const std::exception& error) {
        log_line("DB", std::string("Error getting recordings: ") + error.what());
        return {};
    }
}

// Removes the index row only; the video file is not touched here. True means the statement ran,
// even if no row had this path.
bool DatabaseManager::delete_recording(const std::string& file_path)
{
    try {
        Statement statement(get_connection(), "DELETE FROM recordings WHERE file_path = ?");
        statement.bind_all(file_path).run();
        return true;
    } catch (const std::exception& error) {
        log_line("DB", std::string("Error deleting recording: ") + error.what());
        return false;
    }
}

bool DatabaseManager::update_recording_path(std::int64_t recording_id, const std::string& file_path)
{
    try {
        Statement statement(get_connection(), "UPDATE recordings SET file_path = ? WHERE id = ?");
        statement.bind_all(file_path, recording_id).run();
        // The count belongs to the latest change on this connection, so nothing may write between
        // run() and this line. An unknown id changes 0 rows and gives false.
        return sqlite3_changes(get_connection()) == 1;
    } catch (const std::exception& error) {
        log_line("DB", std::string("Error updating recording path: ") + error.what());
        return false;
    }
}

// Unlike the list queries, failure is kept apart from an empty index: nullopt means the paths
// could not be read, an empty set means none are recorded. Callers must not treat the first as the
// second.
std::optional<std::unordered_set<std::string>> DatabaseManager::get_recording_paths()
{
    try {
        Statement statement(get_connection(), "SELECT file_path FROM recordings");
        std::unordered_set<std::string> paths;
        while (statement.step())
            paths.insert(statement.get_text("file_path"));
        return paths;
    } catch (const std::exception& error) {
        log_line("DB", std::string("Error getting recording paths: ") + error.what());
        return std::nullopt;
    }
}

// Sorts by day, then start time, with id settling ties, so the order is stable. A limit of 5
// returns at most the five oldest; 0 returns none, and SQLite takes a negative limit as no limit.
std::vector<RecordingEntry> DatabaseManager::get_all_recordings_sorted_oldest(int limit)
{
    try {
        Statement statement(get_connection(), std::string("SELECT ") + kRecordingColumns +
                                                  " FROM recordings ORDER BY date, start_time, id LIMIT ?");
        statement.bind_all(limit);
        return read_recordings(statement);
    } catch (const std::exception& error) {
        log_line("DB", std::string("Error getting oldest recordings: ") + error.what());
        return {};
    }
}

} // namespace qv
