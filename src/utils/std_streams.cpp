#include "utils/std_streams.h"

#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace qv {

bool is_descriptor_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

bool redirect_missing_std_streams(const std::filesystem::path& log_file)
{
    const bool out_missing = !is_descriptor_open(STDOUT_FILENO);
    const bool err_missing = !is_descriptor_open(STDERR_FILENO);
    if (!out_missing && !err_missing)
        return false;

    std::error_code ec;
    std::filesystem::create_directories(log_file.parent_path(), ec);
    const int fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Opening may itself have taken descriptor 1 or 2; dup2 onto the same
    // number is then a no-op and the descriptor must stay open.
    if (out_missing && fd != STDOUT_FILENO)
        ::dup2(fd, STDOUT_FILENO);
    if (err_missing && fd != STDERR_FILENO)
        ::dup2(fd, STDERR_FILENO);
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO)
        ::close(fd);
    if (out_missing)
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (err_missing)
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

} // namespace qv
