#pragma once
// BackupFolder: where uploaded backup tokens are kept, one folder per site.
// An upload is written piece by piece to a ".part" file (never held whole in
// memory) and renamed into place only when complete; a failed or refused
// upload leaves nothing behind.

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv::gateway {

class BackupUpload {
public:
    BackupUpload(const std::filesystem::path& final_path);
    ~BackupUpload(); // removes the partial file unless commit() succeeded
    BackupUpload(const BackupUpload&) = delete;
    BackupUpload& operator=(const BackupUpload&) = delete;

    // Appends a piece; false (with error() set) when the disk refuses it.
    bool write(const char* data, std::size_t size);
    // Flushes, syncs and renames into place; false (with error() set) on failure.
    bool commit();
    std::uint64_t written() const { return written_; }
    const std::string& error() const { return error_; }
    bool disk_full() const { return disk_full_; }

private:
    std::filesystem::path final_path_;
    std::filesystem::path part_path_;
    int fd_ = -1;
    std::uint64_t written_ = 0;
    bool committed_ = false;
    bool disk_full_ = false;
    std::string error_;
};

class BackupFolder {
public:
    explicit BackupFolder(std::filesystem::path root) : root_(std::move(root)) {}

    // A new file name in the site's folder (created when missing), e.g. "20260101T101010Z_<random>.enc".
    std::filesystem::path new_file_for(const std::string& tenant_id);
    std::filesystem::path path_of(const std::string& tenant_id, const std::string& file_name) const;
    // True when the folder's file system has room for size bytes plus a safety reserve.
    bool has_room_for(std::uint64_t size, std::uint64_t reserve) const;
    void remove(const std::string& tenant_id, const std::string& file_name) const;

private:
    std::filesystem::path root_;
};

} // namespace qv::gateway
