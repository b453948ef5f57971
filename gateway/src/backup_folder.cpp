/*
 * Streams an upload to disk in pieces and gives it its final name only after fsync and close have
 * succeeded. An upload is constructed, written to any number of times, then committed once; an fd_
 * of -1 means it cannot take more data, and the destructor cleans up whatever was not committed.
 * The folder class works on paths alone: it builds them from root, tenant and file name and keeps
 * no list of files.
 */
#include "backup_folder.h"

#include "key_hash.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace qv::gateway {

namespace fs = std::filesystem;

BackupUpload::BackupUpload(const fs::path& final_path)
    : final_path_(final_path), part_path_(final_path.string() + ".part")
{
    // O_EXCL makes the open fail if the part file already exists, so two uploads cannot write into
    // the same one.
    fd_ = ::open(part_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = std::string("cannot create the backup file: ") + std::strerror(errno);
        disk_full_ = errno == ENOSPC;
    }
}

BackupUpload::~BackupUpload()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_) {
        std::error_code ignored;
        fs::remove(part_path_, ignored);
    }
}

bool BackupUpload::write(const char* data, std::size_t size)
{
    if (fd_ < 0)
        return false;
    // A single write may take fewer bytes than asked: with size 10 and count 4, the loop goes on
    // with the remaining 6. A size of 0 succeeds at once.
    while (size > 0) {
        const ssize_t count = ::write(fd_, data, size);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            disk_full_ = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
            error_ = std::string("writing the backup failed: ") + std::strerror(errno);
            return false;
        }
        data += count;
        size -= std::size_t(count);
        written_ += std::uint64_t(count);
    }
    return true;
}

bool BackupUpload::commit()
{
    if (fd_ < 0)
        return false;
    // The sync must come before the rename, or a crash could leave the final name on incomplete
    // data.
    const int synced = ::fsync(fd_);
    const int sync_errno = errno;
    const int closed = ::close(fd_);
    // Cleared even when close failed, so the destructor does not close the descriptor a second
    // time and later calls return false.
    fd_ = -1;
    if (synced != 0 || closed != 0) {
        disk_full_ = sync_errno == ENOSPC || sync_errno == EDQUOT;
        error_ = std::string("storing the backup failed: ") + std::strerror(sync_errno);
        return false;
    }
    std::error_code ec;
    fs::rename(part_path_, final_path_, ec);
    if (ec) {
        error_ = "storing the backup failed: " + ec.message();
        return false;
    }
    committed_ = true;
    return true;
}

fs::path BackupFolder::new_file_for(const std::string& tenant_id)
{
    const fs::path folder = root_ / tenant_id;
    fs::create_directories(folder);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // The random part keeps two uploads in one second (or two instances) apart.
    return folder / (std::string(stamp) + "_" + random_secret("").substr(0, 12) + ".enc");
}

fs::path BackupFolder::path_of(const std::string& tenant_id, const std::string& file_name) const
{
    // Only the last path component is kept: "x/y.enc" becomes "y.enc" in the tenant's folder.
    return root_ / tenant_id / fs::path(file_name).filename();
}

bool BackupFolder::has_room_for(std::uint64_t size, std::uint64_t reserve) const
{
    struct statvfs info {};
    if (::statvfs(root_.c_str(), &info) != 0)
        return true; // cannot tell: the writes themselves report a full disk
    // f_bavail counts the blocks open to unprivileged users: 1000 blocks of 4096 bytes give
    // 4096000, which just fits size 4000000 with reserve 96000.
    const std::uint64_t free_bytes = std::uint64_t(info.f_bavail) * info.f_frsize;
    return free_bytes >= size + reserve;
}

void BackupFolder::remove(const std::string& tenant_id, const std::string& file_name) const
{
    std::error_code ignored;
    fs::remove(path_of(tenant_id, file_name), ignored);
}

} // namespace qv::gateway
