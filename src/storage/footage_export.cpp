#include "storage/footage_export.h"

#include <QFile>

#include <system_error>
#include <vector>

namespace qv {
namespace fs = std::filesystem;

namespace {

// Copies the bytes and reports the system's own reason on failure ("No space
// left on device"); the standard library's copy reports a full disk as an
// input/output error.
std::optional<std::string> copy_contents(const fs::path& source, const fs::path& target)
{
    QFile in(QString::fromStdString(source.string()));
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString().toStdString();
    QFile out(QString::fromStdString(target.string()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return out.errorString().toStdString();
    std::vector<char> buffer(std::size_t{1} << 20);
    while (true) {
        const qint64 got = in.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0)
            return in.errorString().toStdString();
        if (got == 0)
            break;
        if (out.write(buffer.data(), got) != got)
            return out.errorString().toStdString();
    }
    if (!out.flush())
        return out.errorString().toStdString();
    out.close();
    if (out.error() != QFileDevice::NoError)
        return out.errorString().toStdString();
    return std::nullopt;
}

} // namespace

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
    std::optional<std::string> error = copy_contents(source, partial);
    if (!error)
        fs::last_write_time(partial, modified, ec);
    if (!error && !ec)
        fs::rename(partial, target, ec);
    if (!error && ec)
        error = ec.message();
    if (error) {
        std::error_code ignored;
        fs::remove(partial, ignored);
    }
    return error;
}

} // namespace qv
