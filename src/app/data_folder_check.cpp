/*
 * Decides whether the data folder can be used and words the refusal if not. prepare_data_folder
 * goes from cheap to telling: existence, creation, being a folder, a real write through
 * try_writing, then free space. The first failure ends the check, and empty text means success
 * throughout.
 */
#include "app/data_folder_check.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTryAnother = " Choose another folder with --data-dir.";

// Rounds down: 16777216 bytes read "16 MB", one byte less reads "15 MB", so a folder just short of
// the minimum never appears to meet it.
std::string megabytes(std::uintmax_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MB"; }

std::string full_message(const fs::path& dir, std::uintmax_t available)
{
    return "The data folder " + dir.string() + " is full (" + megabytes(available) + " free; at least " +
           megabytes(kMinimumFreeBytes) + " are needed to start). Free some space there." + kTryAnother;
}

// Writes and removes a small file: permissions, a read-only mount and a full
// disk all show here, whoever runs the program (root included).
std::string try_writing(const fs::path& dir)
{
    const fs::path probe = dir / (".write-check-" + std::to_string(::getpid()));
    // O_EXCL and O_NOFOLLOW make the probe a new file: an existing file or link of that name is
    // neither opened nor overwritten.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // errno is copied at once, before a later call can change it.
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        const std::array<char, 4096> block{};
        // fsync matters because write may only fill the cache; a disk or share can report its
        // error when the data is forced out.
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()) || ::fsync(fd) != 0)
            error = errno ? errno : ENOSPC;
        ::close(fd);
        ::unlink(probe.c_str());
    }
    if (error == 0)
        return {};
    // A used-up quota counts as full, and the message then says "0 MB free".
    if (error == ENOSPC || error == EDQUOT)
        return full_message(dir, 0);
    if (error == EROFS || error == EACCES || error == EPERM)
        return "The data folder " + dir.string() + " is read-only for this user (" + std::strerror(error) + ")." +
               kTryAnother;
    return "Cannot write in the data folder " + dir.string() + ": " + std::strerror(error) + "." + kTryAnother;
}

} // namespace

std::string prepare_data_folder(const fs::path& dir, bool create_parents)
{
    // The error_code overloads keep file system failures from throwing, so they can become a
    // returned message.
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        if (!create_parents && !fs::is_directory(dir.parent_path(), ec))
            return "The data folder " + dir.string() + " cannot be reached: " + dir.parent_path().string() +
                   " does not exist (a network share that is not mounted?)." + kTryAnother;
        fs::create_directories(dir, ec);
        if (ec)
            return "Cannot create the data folder " + dir.string() + ": " + ec.message() + "." + kTryAnother;
    }
    if (!fs::is_directory(dir, ec))
        return "The data folder " + dir.string() + " is not a folder." + kTryAnother;
    if (std::string problem = try_writing(dir); !problem.empty())
        return problem;
    // Needed besides the probe: with 5 MB left the 4096-byte write succeeds, yet start-up is
    // refused here. If the space cannot be read, the successful write is enough.
    const fs::space_info space = fs::space(dir, ec);
    if (!ec && space.available < kMinimumFreeBytes)
        return full_message(dir, space.available);
    return {};
}

} // namespace qv
