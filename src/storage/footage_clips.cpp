/*
 * Turns the index rows of one day into table entries, holding times as seconds after midnight so
 * that overlap is a plain integer comparison. pull_clips puts the window in order, keeps the rows
 * that touch it and falls back to placeholder_blocks only when none does. Entries carry the
 * indexed path unchecked; resolve_clip_path is a separate, later step and the one that looks at
 * the disk.
 */
#include "storage/footage_clips.h"

#include "database/db_manager.h"

#include <QStringList>

#include <algorithm>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

bool file_exists(const fs::path& path)
{
    // With an error code, exists returns false instead of throwing, so a share that cannot be
    // reached counts as a missing file.
    std::error_code ec;
    return fs::exists(path, ec);
}

// The camera box's "Camera #3: Lobby (RTSP)" -> "Lobby"; the whole text without a ":".
QString camera_from_box_text(const QString& text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return text;
    // The search starts after the colon, so an earlier "(" is ignored. In "Camera #3: Lobby
    // (RTSP)" the colon is at 9 and the parenthesis at 17: mid(10, 7) gives " Lobby ", which is
    // then trimmed. A length of -1 takes the rest of the text.
    const int paren = text.indexOf(QLatin1Char('('), colon + 1);
    return text.mid(colon + 1, paren < 0 ? -1 : paren - colon - 1).trimmed();
}

ClipEntry real_clip(const RecordingEntry& row, int start_sec, int end_sec, const QString& folder_name)
{
    ClipEntry clip;
    clip.id = QStringLiteral("REC-%1").arg(row.id, 4, 10, QLatin1Char('0'));
    clip.camera = QString::fromStdString(row.camera_name);
    clip.date = QString::fromStdString(row.date);
    // The indexed times are shown as they stand: a segment past midnight reads "23:50:00 -
    // 00:05:00" although its end_sec is 86399.
    clip.time_range = QString::fromStdString(row.start_time) + QStringLiteral(" - ") +
                      QString::fromStdString(row.end_time);
    clip.start_sec = start_sec;
    clip.end_sec = end_sec;
    clip.duration = QStringLiteral("%1m %2s").arg(row.duration_seconds / 60).arg(row.duration_seconds % 60);
    clip.resolution = QStringLiteral("1280x720 (Recorded)");
    clip.status = QStringLiteral("%1 (%2 MB)").arg(folder_name).arg(static_cast<double>(row.file_size) / 1048576.0, 0, 'f', 1);
    clip.file_path = row.file_path;
    clip.is_real = true;
    return clip;
}

} // namespace

QString archive_folder_name(const fs::path& archive_folder)
{
    const std::string name = archive_folder.filename().string();
    return QString::fromStdString(name.empty() ? archive_folder.string() : name);
}

std::optional<int> seconds_of_day(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    int values[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        // An empty part fails to parse, so "14:" is refused, while an absent seconds part stays 0:
        // "14:25" gives 51900.
        values[i] = parts[i].toInt(&ok);
        if (!ok || values[i] < 0)
            return std::nullopt;
    }
    return values[0] * 3600 + values[1] * 60 + values[2];
}

QString hh_mm_ss(int seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

fs::path resolve_clip_path(const fs::path& indexed, const fs::path& archive_folder)
{
    if (file_exists(indexed) || archive_folder.empty())
        return indexed;
    const fs::path day = indexed.parent_path();
    // The last two folders and the file name are kept: /old/Lobby/2024-05-01/a.mp4 is tried as
    // Lobby/2024-05-01/a.mp4 below the archive folder.
    const fs::path beside_camera =
        archive_folder / day.parent_path().filename() / day.filename() / indexed.filename();
    if (file_exists(beside_camera))
        return beside_camera;
    const fs::path in_root = archive_folder / indexed.filename();
    if (file_exists(in_root))
        return in_root;
    return indexed;
}

std::vector<ClipEntry> placeholder_blocks(const PullRequest& request, int start_sec, int end_sec)
{
    std::vector<ClipEntry> blocks;
    const QString compact_date = QString(request.date).remove(QLatin1Char('-'));
    const QString camera = camera_from_box_text(request.camera_text);
    for (int from = start_sec; from < end_sec; from += kPlaceholderBlockSeconds) {
        // The last block is cut at the window's end: 30600 to 36000 gives 30600-34200 (60 mins)
        // and 34200-36000 (30 mins).
        const int to = std::min(from + kPlaceholderBlockSeconds, end_sec);
        ClipEntry block;
        block.id = QStringLiteral("REC-%1-%2").arg(compact_date).arg(blocks.size() + 1, 3, 10, QLatin1Char('0'));
        block.camera = camera;
        block.date = request.date;
        // Labels are rounded down to the minute, the numeric bounds are not: an end of 86399 reads
        // 23:59:00.
        block.time_range = hh_mm_ss(from / 60 * 60) + QStringLiteral(" - ") + hh_mm_ss(to / 60 * 60);
        block.start_sec = from;
        block.end_sec = to;
        block.duration = QStringLiteral("%1 mins").arg((to - from) / 60);
        block.resolution = QStringLiteral("1280x720 (HD Sharp)");
        blocks.push_back(block);
    }
    return blocks;
}

PullResult pull_clips(DatabaseManager& database, const PullRequest& request, const fs::path& archive_folder)
{
    PullResult result;
    result.start_sec = std::min(request.start_sec, request.end_sec);
    result.end_sec = std::max(request.start_sec, request.end_sec);
    result.swapped = request.start_sec > request.end_sec;
    result.position = result.start_sec;

    const QString folder_name = archive_folder_name(archive_folder);
    for (const RecordingEntry& row : database.get_recordings(request.camera_id, request.date.toStdString())) {
        // An unparsable start is taken as the window's start, so the row is not lost; an
        // unparsable end is derived from the start and the duration.
        const int start = seconds_of_day(QString::fromStdString(row.start_time)).value_or(result.start_sec);
        int end = seconds_of_day(QString::fromStdString(row.end_time))
                      .value_or(start + static_cast<int>(row.duration_seconds));
        // A segment that runs past midnight ends, for this day, at its last second.
        if (end < start)
            end = kLastSecondOfDay;
        // Both bounds are inclusive, so a segment that ends exactly at the window's start is kept.
        // This test needs the midnight correction above: with a raw end of 300, a segment begun at
        // 85800 would drop out of a late-evening window.
        if (end < result.start_sec || start > result.end_sec)
            continue;
        result.real.push_back(real_clip(row, start, end, folder_name));
    }
    if (!result.real.empty()) {
        result.clips = result.real;
        // Rows are not sorted here, so this is the first match in the order get_recordings
        // returned.
        result.position = result.real.front().start_sec;
    } else {
        result.clips = placeholder_blocks(request, result.start_sec, result.end_sec);
    }
    return result;
}

} // namespace qv
