/*
 * Takes an exclusive flock on a file in the data folder and hands it out as an object that owns
 * the descriptor, so the lock lasts until that object is destroyed. A start that finds the lock
 * taken reads the holder's process id from the same file to word its refusal. The id is written
 * only once the lock is won, so a refused start leaves the holder's id intact.
 */
#include "app/instance_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr const char* kLockName = "quorvantel.lock";

std::string holder_of(int fd)
{
    char text[32] = {};
    const ssize_t length = ::pread(fd, text, sizeof(text) - 1, 0);
    std::string pid = length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
        pid.pop_back();
    return pid;
}

} // namespace

// The source gives up its descriptor, else its destructor would close it and drop the lock;
// acquire() relies on this when it moves its local object into the optional.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the flock; the file stays for the next start
}

std::optional<InstanceLock> InstanceLock::acquire(const std::filesystem::path& data_dir, std::string& refusal)
{
    const std::filesystem::path path = data_dir / kLockName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        refusal = "Cannot create the lock file " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Owned before flock() is tried, so each return below closes the descriptor.
    InstanceLock lock(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Copied at once, as the calls that build the message may change errno.
        const int error = errno;
        if (error == EWOULDBLOCK) {
            const std::string holder = holder_of(fd);
            refusal = "Quorvantel is already running on the data folder " + data_dir.string() +
                      (holder.empty() ? std::string() : " (process " + holder + ")") +
                      ". Only one program (window or service) may use a data folder at a time: close the "
                      "other one, or start this one with --data-dir and another folder.";
        } else {
            refusal = "Cannot lock " + path.string() + ": " + std::strerror(error);
        }
        return std::nullopt;
    }
    // The file is emptied before the write: "77\n" put over "12345\n" would leave "77\n45\n".
    const std::string pid = std::to_string(::getpid()) + "\n";
    // A process id that cannot be written only leaves a later refusal without it.
    [[maybe_unused]] const bool noted =
        ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    return lock;
}

} // namespace qv
