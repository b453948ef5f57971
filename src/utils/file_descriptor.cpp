/*
 * Closes descriptors on demand and writes whole buffers, continuing after partial writes.
 */
#include "utils/file_descriptor.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace qv {

bool FileDescriptor::close_now()
{
    // The field becomes -1 before the close, so the destructor does not close the number again,
    // even after an error.
    return ::close(std::exchange(fd, -1)) == 0;
}

bool write_all(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace qv
