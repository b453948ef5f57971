/*
 * Decodes requested frames on a worker thread that shares a one-place mailbox with the
 * user-interface thread. request() numbers a request and puts it in the mailbox; the worker takes
 * it out, resolves the path, reads the frame and posts it back under the same number. The mailbox
 * is co-owned by the worker, while the reader belongs to the worker alone and needs no lock.
 */
#include "storage/playback_frame_loader.h"

#include "storage/chunk_frame_reader.h"
#include "storage/footage_clips.h"
#include "utils/log.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace qv {

struct PlaybackFrameLoader::Requests {
    struct Request {
        quint64 number = 0;
        std::filesystem::path path;
        std::int64_t offset_ms = 0;
        std::filesystem::path archive_folder;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Request> pending;
    quint64 last_number = 0;
    std::atomic<int> files_opened{0};
};

PlaybackFrameLoader::PlaybackFrameLoader(QObject* parent)
    : QObject(parent), requests_(std::make_shared<Requests>()), thread_(*this, "StoredFootage")
{
    thread_.start([this, requests = requests_](const std::atomic<bool>& stop, const OwnedThread::Post& post) {
        std::unique_ptr<ChunkFrameReader> reader;
        while (true) {
            Requests::Request next;
            {
                std::unique_lock lock(requests->mutex);
                // Stop is tested before the pending request, so a request still waiting at
                // shutdown is dropped.
                requests->changed.wait(lock, [&] { return stop.load() || requests->pending.has_value(); });
                if (stop)
                    return;
                next = std::move(*requests->pending);
                requests->pending.reset();
            }
            cv::Mat frame;
            try {
                const std::filesystem::path path = resolve_clip_path(next.path, next.archive_folder);
                if (!reader || reader->path() != path) {
                    // The old reader goes first: if opening the new file throws, none is left and
                    // the next request tries afresh. Only successful opens are counted.
                    reader.reset();
                    reader = std::make_unique<ChunkFrameReader>(path);
                    ++requests->files_opened;
                }
                frame = reader->frame_at(next.offset_ms);
            } catch (const std::exception& error) {
                // The frame stays empty after a failure but is still posted, so each request taken
                // from the mailbox gets an answer.
                log_line("StoredFootage", "Error reading " + next.path.string() + ": " + error.what());
            }
            // `this` is touched only on the owner's thread, while it listens.
            post([this, number = next.number, frame] { emit frame_loaded(number, frame); });
        }
    });
}

PlaybackFrameLoader::~PlaybackFrameLoader()
{
    thread_.stop(OwnedThread::kDefaultStopWait, [requests = requests_] {
        // Holding the mutex keeps the notification from falling between the worker's test of the
        // stop flag and its sleep, where it would be lost.
        const std::lock_guard lock(requests->mutex);
        requests->changed.notify_all();
    });
}

quint64 PlaybackFrameLoader::request(const std::filesystem::path& path, std::int64_t offset_ms,
                                     const std::filesystem::path& archive_folder)
{
    const std::lock_guard lock(requests_->mutex);
    const quint64 number = ++requests_->last_number;
    // Overwrites a request not yet taken. If 2 and 3 arrive while 1 is being decoded, frames come
    // back for 1 and 3 only.
    requests_->pending = Requests::Request{number, path, offset_ms, archive_folder};
    requests_->changed.notify_one();
    return number;
}

int PlaybackFrameLoader::files_opened() const { return requests_->files_opened.load(); }

} // namespace qv
