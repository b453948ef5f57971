#include "storage/footage_export.h"

#include "utils/file_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace qv {
namespace fs = std::filesystem;

namespace {

std::string last_system_error() { return std::generic_category().message(errno); }

// Copies the bytes and reports the system's own reason on failure ("No space
// left on device"); the standard library's copy reports a full disk as an
// input/output error. Paths go to the system as their bytes: an archive on a
// share whose folder name is not UTF-8 still exports.
std::optional<std::string> copy_contents(const fs::path& source, const fs::path& target)
{
    const FileDescriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return last_system_error();
    FileDescriptor out{::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (out.fd < 0)
        return last_system_error();
    std::vector<char> buffer(std::size_t{1} << 20);
    while (true) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return last_system_error();
        if (got == 0)
            break;
        if (!write_all(out.fd, buffer.data(), static_cast<std::size_t>(got)))
            return last_system_error();
    }
    // A share or a full disk may only say so when the data is flushed or the file closed.
    if (::fsync(out.fd) != 0)
        return last_system_error();
    if (!out.close_now())
        return last_system_error();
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
