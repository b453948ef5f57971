#pragma once
// Where the screenshot tests put their pictures: the folder QV_SCREENSHOT_DIR
// names (created), or nothing when it is not set and the pictures are not
// wanted (the tests then skip).

#include <QByteArray>
#include <QTest>
#include <QWidget>
#include <QtGlobal>

#include <cstdio>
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

// Lets the widget settle (animations, late layouts) for settle_ms, then saves
// its picture to file and names it on the output.
inline void save_widget_picture(QWidget& widget, const std::filesystem::path& file, int settle_ms)
{
    QTest::qWait(settle_ms);
    widget.grab().save(QString::fromStdString(file.string()));
    std::printf("screenshot %s\n", file.c_str());
}

} // namespace qv::test
