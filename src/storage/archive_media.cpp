/*
 * Opens an MP4 file with FFmpeg under a time limit that FFmpeg itself polls through a callback.
 * The constructor starts the limit, opens the file and keeps either the context or the error code;
 * renew_deadline moves the limit on for later reads. is_read_failure then sorts the error codes.
 */
#include "storage/archive_media.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cerrno>

namespace qv {

struct ArchiveInput::Deadline {
    std::chrono::milliseconds timeout;
    std::atomic<std::int64_t> at_ns{0};

    // A non-zero answer makes FFmpeg give up the blocking call, normally with AVERROR_EXIT, which
    // is_read_failure counts as a read failure.
    static int expired(void* opaque)
    {
        const auto* self = static_cast<const Deadline*>(opaque);
        return std::chrono::steady_clock::now().time_since_epoch().count() > self->at_ns.load() ? 1 : 0;
    }
};

ArchiveInput::ArchiveInput(const std::filesystem::path& path, std::chrono::milliseconds read_timeout)
    : deadline_(std::make_unique<Deadline>())
{
    deadline_->timeout = read_timeout;
    // Must come before the open: at_ns starts at 0, which the callback would take as long expired.
    renew_deadline();
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        error_ = AVERROR(ENOMEM);
        return;
    }
    context->interrupt_callback.callback = &Deadline::expired;
    context->interrupt_callback.opaque = deadline_.get();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // "file:" in front, so a name with a colon is never read as another protocol.
    const std::string url = "file:" + path.string();
    error_ = avformat_open_input(&context, url.c_str(), av_find_input_format("mp4"), &options);
    av_dict_free(&options);
    if (error_ < 0)
        return; // avformat_open_input freed the context
    input_.reset(context);
    error_ = 0;
}

// Defined here because unique_ptr needs the complete Deadline type to delete it, and the header
// only declares it.
ArchiveInput::~ArchiveInput() = default;

void ArchiveInput::renew_deadline()
{
    const auto at = std::chrono::steady_clock::now() + deadline_->timeout;
    deadline_->at_ns = std::chrono::duration_cast<std::chrono::steady_clock::duration>(at.time_since_epoch()).count();
}

bool is_read_failure(int averror)
{
    for (const int code : {EACCES, EPERM, EIO, EAGAIN, ETIMEDOUT, EBUSY, ENXIO, ESTALE, EINTR, ENOENT})
        if (averror == AVERROR(code))
            return true;
    return averror == AVERROR_EXIT;
}

} // namespace qv
