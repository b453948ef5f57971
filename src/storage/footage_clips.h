#pragma once
// The pull of the footage page: the index rows of one camera (or all) and
// one day that overlap a time window, as the entries of its clips table.
// When no recorded segment overlaps, the window is listed as placeholder
// blocks of at most an hour. Plain logic on the recordings index; it runs
// on the user-interface thread and opens no video file.

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qv {

class DatabaseManager;

inline constexpr int kLastSecondOfDay = 86399;
inline constexpr int kPlaceholderBlockSeconds = 3600;

struct ClipEntry {
    QString id;
    QString camera;
    QString date;
    QString time_range;
    int start_sec = 0;
    int end_sec = 0;
    QString duration;
    QString resolution;
    QString status; // real segments only
    std::filesystem::path file_path; // empty for a placeholder
    bool is_real = false;
};

struct PullRequest {
    std::optional<std::int64_t> camera_id; // none: every camera
    QString camera_text;                    // the camera box's text
    QString date;                           // YYYY-MM-DD
    int start_sec = 0;
    int end_sec = 0;
};

struct PullResult {
    std::vector<ClipEntry> clips;
    std::vector<ClipEntry> real; // the clips that stand for files, in index order
    int start_sec = 0;           // the window, start <= end
    int end_sec = 0;
    bool swapped = false;        // the window came in reversed
    int position = 0;            // the first real segment's start, else the window start
};

// The folder's display name: its last component, or the whole path when that is empty.
QString archive_folder_name(const std::filesystem::path& archive_folder);

// "14:25:30" or "14:25" -> seconds after midnight; nullopt when unparsable.
std::optional<int> seconds_of_day(const QString& text);
QString hh_mm_ss(int seconds);

// Where an indexed file is to be played from: its own path, else the same
// camera/day/file below the archive folder, else the file in the archive
// folder; the indexed path when none exists. It looks at the files, which may
// be on a share: call it off the window's thread.
std::filesystem::path resolve_clip_path(const std::filesystem::path& indexed,
                                        const std::filesystem::path& archive_folder);

// Reads the index only, never the files: each real clip carries its indexed
// path, which the reader and the export resolve (resolve_clip_path) on their threads.
PullResult pull_clips(DatabaseManager& database, const PullRequest& request,
                      const std::filesystem::path& archive_folder);

// The placeholder blocks of a window (none when start equals end).
std::vector<ClipEntry> placeholder_blocks(const PullRequest& request, int start_sec, int end_sec);

} // namespace qv
