#pragma once
// NonBlockingVideoRecorder: continuous recording of one camera on its own
// thread. The stream worker hands frames over with submit_frame(), which
// never waits: a queue bounded in bytes (the storage_recorder_queue_mb
// setting) is the only hand-over, and a frame that does not fit is dropped and
// counted (dropped_frames()), with one log line per episode of drops.
//
// Every frame travels with its capture time, and the chunk plays it at that
// time: the recorded timeline is the camera's, however irregular the frames.
//
// Use from the stream worker:
//   auto recorder = StorageManager::instance().get_recorder(camera.id, camera.name);
//   on the first frame:  recorder->start(fps_target, cv::Size(W, H));
//   every frame:         recorder->submit_frame(frame, captured_at);   // copied; draw overlays afterwards freely
//   or, for a camera whose own packets are kept:  recorder->submit_packet(std::move(packet));
//   on every stop path:  recorder->stop();                // closes and indexes the open chunk
// The same object can be started again after stop() (reconnection).

#include "storage/chunk_writer.h"
#include "threads/guarded_thread.h"

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace qv {

class DatabaseManager;
class StorageConfig;

class NonBlockingVideoRecorder {
public:
    static constexpr double kMinFps = 5.0;
    static constexpr double kMaxFps = 60.0;

    NonBlockingVideoRecorder(std::int64_t camera_id, std::string camera_name,
                             std::shared_ptr<const StorageConfig> config, DatabaseManager& database,
                             RecorderOptions options = {});
    // Stops (closing and indexing the open chunk) and waits for the thread.
    ~NonBlockingVideoRecorder();
    NonBlockingVideoRecorder(const NonBlockingVideoRecorder&) = delete;
    NonBlockingVideoRecorder& operator=(const NonBlockingVideoRecorder&) = delete;

    // No effect while running. Otherwise records at fps clamped to 5..60.
    // A thread left over from a stop that timed out is joined first, so two
    // runs never write the same camera at once.
    void start(double fps = 25.0, cv::Size frame_size = cv::Size(1280, 720));

    // Queues a deep copy of the frame, captured at `captured_at` (now when
    // not given), when running and recording is enabled; the caller keeps its
    // Mat and may draw on it right after. Never blocks on the disk. Empty
    // frames are ignored.
    void submit_frame(const cv::Mat& frame);
    void submit_frame(const cv::Mat& frame, const QDateTime& captured_at);
    // Queues a camera's compressed packet to be copied into the chunk
    // unchanged (ChunkWriter::write_packet), under the same byte cap and drop rules.
    void submit_packet(EncodedPacket packet);

    // Clears running, lets the thread write the frames already queued, close
    // the chunk and index it; waits up to 2.0 s. A thread still busy after
    // that (slow disk, long clean-up) finishes on its own and is joined by
    // the next start() or the destructor.
    void stop();

    bool is_running() const { return running_.load(); }
    // Frames discarded because the queue was full, since construction.
    std::uint64_t dropped_frames() const { return dropped_.load(); }
    // Frames written into chunk files, since construction.
    std::uint64_t written_frames() const { return written_.load(); }
    std::size_t queued_frames() const;
    // Bytes of pixels waiting in the queue.
    std::size_t queued_bytes() const;

    std::int64_t camera_id() const { return camera_id_; }
    const std::string& camera_name() const { return camera_name_; }
    const std::string& clean_camera_name() const { return writer_.clean_name(); }
    // The chunk file being written, empty when none (safe from any thread).
    std::filesystem::path open_chunk_path() const { return writer_.open_chunk_path(); }
    // Where the frame captured at `moment` plays (see ChunkWriter::place_of); safe from any thread.
    std::optional<ChunkPlace> place_of(const QDateTime& moment) const { return writer_.place_of(moment); }
    double fps() const { return fps_.load(); }
    cv::Size frame_size() const;
    // "CCTV-Recorder-Cam{id}" (the system thread name is cut to its 15-character limit).
    std::string thread_name() const { return "CCTV-Recorder-Cam" + std::to_string(camera_id_); }

private:
    // A frame to encode, or a packet to copy (image empty).
    struct QueuedFrame {
        cv::Mat image;
        QDateTime captured_at;
        EncodedPacket packet;
        std::size_t bytes = 0;
    };

    void run();
    // Queues the item when it fits under the cap, else counts it as dropped.
    void enqueue(QueuedFrame item);
    bool wait_for_frame(QueuedFrame& frame);
    void write_safely(const QueuedFrame& frame);
    // Under queue_mutex_: counts the drop; true when it starts an episode.
    bool count_dropped_frame_locked();
    void log_drop_episode(std::size_t cap_bytes);

    const std::int64_t camera_id_;
    const std::string camera_name_;
    std::shared_ptr<const StorageConfig> config_;

    std::mutex lifecycle_mutex_; // orders start() and stop()
    mutable std::mutex queue_mutex_;
    std::condition_variable frame_arrived_;
    std::deque<QueuedFrame> queue_;
    std::size_t queued_bytes_ = 0; // guarded by queue_mutex_
    bool dropping_ = false;        // guarded by queue_mutex_: no frame accepted since the last drop
    std::atomic<bool> running_{false};

    GuardedThread thread_;

    std::atomic<double> fps_{25.0};
    cv::Size frame_size_{1280, 720}; // guarded by queue_mutex_
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> written_{0};
    LogThrottle empty_frame_log_;

    ChunkWriter writer_; // touched only by the recorder thread while it runs
};

} // namespace qv
