#include "storage/footage_export.h"

#include <system_error>

namespace qv {
namespace fs = std::filesystem;

QString export_file_name(const QString& camera, const QString& date, const QString& time_range)
{
    QString safe_camera;
    for (const QChar c : camera)
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'))
            safe_camera.append(c);
    if (safe_camera.isEmpty())
        safe_camera = QStringLiteral("Camera");
    QString range = time_range;
    range.remove(QLatin1Char(':')).replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('-'), QStringLiteral("to"));
    return QStringLiteral("Quorvantel_%1_%2_%3.mp4").arg(safe_camera, date, range);
}

std::optional<std::string> copy_with_times(const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    if (fs::equivalent(source, target, ec))
        return "the target is the recorded file itself";
    const fs::file_time_type modified = fs::last_write_time(source, ec);
    if (ec)
        return ec.message();
    fs::path partial = target;
    partial += ".partial";
    fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::last_write_time(partial, modified, ec);
    if (!ec)
        fs::rename(partial, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return ec.message();
    }
    return std::nullopt;
}

} // namespace qv
