#include "utils/std_streams.h"

#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace qv {

bool is_descriptor_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

MissingStreams hold_missing_std_streams()
{
    const MissingStreams missing{!is_descriptor_open(STDOUT_FILENO), !is_descriptor_open(STDERR_FILENO)};
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (is_descriptor_open(fd))
            continue;
        // open() takes the lowest free number: this one, as the lower ones are open by now.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return missing;
}

bool redirect_std_streams(const std::filesystem::path& log_file, MissingStreams which)
{
    if (!which.out && !which.err)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(log_file.parent_path(), ec);
    const int fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::fflush(stdout);
    std::fflush(stderr);
    // Opening may itself have taken descriptor 1 or 2 (when nothing held it);
    // dup2 onto the same number is then a no-op and the descriptor must stay open.
    if (which.out && fd != STDOUT_FILENO)
        ::dup2(fd, STDOUT_FILENO);
    if (which.err && fd != STDERR_FILENO)
        ::dup2(fd, STDERR_FILENO);
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO)
        ::close(fd);
    if (which.out)
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (which.err)
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

} // namespace qv
