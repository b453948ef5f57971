/*
 * Decides from path text alone whether a file belongs to the recording tree, and which camera and
 * start time it stands for. Paths are made absolute and normalised, then taken relative to the
 * root. chunk_identity parses the three parts and builds each name again with the chunk_naming
 * functions; a part that differs from its rebuilt form is rejected. The parser and those functions
 * therefore have to change together.
 */
#include "storage/chunk_identity.h"

#include "storage/chunk_naming.h"

#include <QDate>
#include <QRegularExpression>
#include <QString>
#include <QTime>

#include <iterator>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

fs::path normal_absolute(const fs::path& path)
{
    // If the absolute path cannot be formed, the path is normalised as given. Symlinks are not
    // resolved, as the normalising is purely lexical.
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

bool is_inside(const fs::path& path, const fs::path& folder)
{
    // Compared by path component, not by text prefix: /rec2/a relative to /rec is ../rec2/a and so
    // lies outside. The folder itself gives ".", which counts as inside.
    const fs::path relative = normal_absolute(path).lexically_relative(normal_absolute(folder));
    return !relative.empty() && *relative.begin() != "..";
}

bool is_in_camera_folder(const fs::path& root, const fs::path& path)
{
    const fs::path relative = normal_absolute(path).lexically_relative(normal_absolute(root));
    // At least two components are needed, so the camera folder itself does not count, only what
    // lies below it.
    if (relative.empty() || *relative.begin() == ".." || std::distance(relative.begin(), relative.end()) < 2)
        return false;
    return relative.begin()->string().rfind("cam_", 0) == 0;
}

std::optional<ChunkIdentity> chunk_identity(const fs::path& root, const fs::path& file)
{
    const fs::path relative = normal_absolute(file).lexically_relative(normal_absolute(root));
    std::vector<std::string> parts;
    for (const fs::path& part : relative)
        parts.push_back(part.string());
    if (parts.size() != 3)
        return std::nullopt;
    const std::string& folder = parts[0];
    const std::string& day = parts[1];
    const std::string& name = parts[2];

    // Clean names hold no "_"-free guarantee, so the id is read up to the first "_".
    static const QRegularExpression folder_pattern(QStringLiteral(R"(^cam_(\d{1,18})_(.+)$)"));
    const QRegularExpressionMatch folder_match = folder_pattern.match(QString::fromStdString(folder));
    if (!folder_match.hasMatch())
        return std::nullopt;
    ChunkIdentity identity;
    // The pattern admits at most 18 digits, which fit a 64-bit integer.
    identity.camera_id = folder_match.captured(1).toLongLong();
    identity.camera_folder = folder;
    identity.clean_name = folder_match.captured(2).toStdString();
    if (camera_folder_name(identity.camera_id, identity.clean_name) != folder)
        return std::nullopt; // leading zeros and the like: not written by a recorder

    const QDate date = QDate::fromString(QString::fromStdString(day), Qt::ISODate);
    if (!date.isValid() || day_folder_name(QDateTime(date, QTime(0, 0))) != day)
        return std::nullopt;
    static const QRegularExpression time_pattern(QStringLiteral(R"(_(\d{6})\.mp4$)"));
    const QRegularExpressionMatch time_match = time_pattern.match(QString::fromStdString(name));
    if (!time_match.hasMatch())
        return std::nullopt;
    const QTime time = QTime::fromString(time_match.captured(1), QStringLiteral("HHmmss"));
    if (!time.isValid())
        return std::nullopt;
    identity.start = QDateTime(date, time);
    // The name is rebuilt from the folder's clean name and day, so a file of another camera or
    // another day fails here even if its own name is well formed.
    if (chunk_file_name(identity.clean_name, identity.start) != name)
        return std::nullopt;
    return identity;
}

std::set<std::string> own_camera_folders(const std::vector<Camera>& cameras)
{
    std::set<std::string> folders;
    // Cameras without an id have no folder. A camera 4 named "###" gives "cam_4_camera".
    for (const Camera& camera : cameras)
        if (camera.id)
            folders.insert(camera_folder_name(*camera.id, safe_camera_name(camera.name)));
    return folders;
}

} // namespace qv
