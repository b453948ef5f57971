#pragma once
// A POSIX file descriptor that closes itself, and a write that puts every
// byte or says why not. For files whose names must reach the system as their
// bytes (a share's folder that is not UTF-8) and for the log's own file.

#include <cstddef>
#include <unistd.h>

namespace qv {

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Closes now; false (errno set) when the system reports a late write error.
    bool close_now();
};

// Writes size bytes, retrying after signals; false with errno set on failure.
bool write_all(int fd, const char* data, std::size_t size);

} // namespace qv
