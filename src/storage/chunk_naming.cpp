/*
 * Turns camera names and start times into the folder and file names of the recording tree. A
 * camera name is first reduced to its permitted characters, then joined with the id, day and time.
 * chunk_identity rebuilds names with these same functions to recognise files, so a changed format
 * would make existing recordings unrecognised.
 */
#include "storage/chunk_naming.h"

#include <QString>

namespace qv {

std::string clean_camera_name(const std::string& camera_name)
{
    // Walk code points, not UTF-16 units, so letters outside the basic plane survive.
    const QList<uint> code_points = QString::fromStdString(camera_name).toUcs4();
    QList<uint> kept;
    for (const uint code_point : code_points) {
        const auto c = static_cast<char32_t>(code_point);
        if (QChar::isLetterOrNumber(c) || c == U' ' || c == U'_' || c == U'-')
            kept.push_back(code_point);
    }
    QString clean = QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
    // Trimmed after the filter, since a dropped character can expose a blank: "# Gate" becomes "
    // Gate", then "Gate".
    while (clean.startsWith(QLatin1Char(' ')))
        clean.remove(0, 1);
    while (clean.endsWith(QLatin1Char(' ')))
        clean.chop(1);
    return clean.toStdString();
}

std::string safe_camera_name(const std::string& camera_name)
{
    std::string clean = clean_camera_name(camera_name);
    return clean.empty() ? std::string(kFallbackCleanCameraName) : clean;
}

std::string camera_folder_name(std::int64_t camera_id, const std::string& clean_name)
{
    return "cam_" + std::to_string(camera_id) + "_" + clean_name;
}

std::string day_folder_name(const QDateTime& start) { return start.date().toString(Qt::ISODate).toStdString(); }

std::string chunk_file_name(const std::string& clean_name, const QDateTime& start)
{
    // A camera "Door" starting at 08:15:00 gives a name ending in "_081500.mp4"; the time carries
    // no colons, which Windows file names cannot hold.
    return clean_name + "_" + day_folder_name(start) + "_" + start.time().toString("HHmmss").toStdString() + ".mp4";
}

std::string time_of_day_text(const QDateTime& moment) { return moment.time().toString("HH:mm:ss").toStdString(); }

bool has_mp4_name(const std::filesystem::path& path)
{
    // Wider than chunk_identity, which accepts only the lower-case ending.
    return QString::fromStdString(path.filename().string()).endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive);
}

} // namespace qv
