#pragma once
// Where the screenshot tests put their pictures: the folder QV_SCREENSHOT_DIR
// names (created), or nothing when it is not set and the pictures are not
// wanted (the tests then skip).

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>
#include <optional>

namespace qv::test {

inline std::optional<std::filesystem::path> screenshot_folder()
{
    const QByteArray folder = qgetenv("QV_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return std::nullopt;
    const std::filesystem::path out = folder.toStdString();
    std::filesystem::create_directories(out);
    return out;
}

} // namespace qv::test
