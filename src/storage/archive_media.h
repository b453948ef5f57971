#pragma once
// Opens a file of the archive for FFmpeg the one safe way: as MP4/MOV only
// (no format guessing from foreign content), through the "file" protocol
// only (a name can never reach the network or another protocol), and with an
// interrupt callback that ends any single open or read that takes longer than
// the time-out, so a share that hangs mid-read frees the thread.

#include "storage/libav_handles.h"

#include <chrono>
#include <filesystem>
#include <atomic>
#include <memory>

struct AVFormatContext;

namespace qv {

inline constexpr std::chrono::milliseconds kArchiveReadTimeout{5000};

class ArchiveInput {
public:
    explicit ArchiveInput(const std::filesystem::path& path,
                          std::chrono::milliseconds read_timeout = kArchiveReadTimeout);
    ~ArchiveInput();
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;

    bool ok() const { return input_ != nullptr; }
    AVFormatContext* get() const { return input_.get(); }
    AVFormatContext* operator->() const { return input_.get(); }
    // The AVERROR of the failed open; 0 when open.
    int error() const { return error_; }

    // Gives the next read a full time-out of its own; call before each read.
    void renew_deadline();

private:
    struct Deadline;
    std::unique_ptr<Deadline> deadline_; // outlives input_, whose callback points at it
    av::InputPtr input_;
    int error_ = 0;
};

// True when an FFmpeg error says the file could not be read right now (no
// permission, an I/O error, a time-out), as opposed to content that is no
// video: such a file is tried again later, never judged.
bool is_read_failure(int averror);

} // namespace qv
