/*
 * Passes frames and packets from a stream thread to a chunk writer through a queue bounded in
 * bytes. Submitting checks the cap and queues under queue_mutex_; run() takes one item at a time
 * and writes it outside that lock. lifecycle_mutex_ puts start() and stop() in order and is taken
 * before queue_mutex_ when both are needed. After a stop, the thread writes what is still queued
 * and closes the chunk.
 */
#include "storage/video_recorder.h"

#include "storage/storage_config.h"
#include "utils/clock.h"
#include "utils/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace qv {

namespace {

constexpr const char* kLog = "VideoRecorder";
// Also limits how long an idle thread takes to notice that recording was switched off.
constexpr auto kFrameWait = std::chrono::milliseconds(250);
constexpr auto kStopTimeout = std::chrono::milliseconds(2000);

void name_current_thread(const std::string& name)
{
#if defined(__linux__)
    // Linux refuses names longer than 15 characters, so a longer one is cut instead of lost:
    // "CCTV-Recorder-Cam7" becomes "CCTV-Recorder-C", without the id.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#else
    (void)name;
#endif
}

} // namespace

// The writer gets the member camera_name_ because the parameter has been moved from by then; this
// relies on camera_name_ being declared before writer_. In the same way, config is copied first
// and moved last.
NonBlockingVideoRecorder::NonBlockingVideoRecorder(std::int64_t camera_id, std::string camera_name,
                                                   std::shared_ptr<const StorageConfig> config,
                                                   DatabaseManager& database, RecorderOptions options)
    : camera_id_(camera_id),
      camera_name_(std::move(camera_name)),
      config_(config),
      writer_(camera_id, camera_name_, std::move(config), database, std::move(options))
{
}

NonBlockingVideoRecorder::~NonBlockingVideoRecorder()
{
    // Called before the lock because stop() takes lifecycle_mutex_ itself. Unlike stop(), the join
    // below has no time limit.
    stop();
    std::lock_guard lifecycle(lifecycle_mutex_);
    // The thread uses this object, so it must be gone before the members are.
    thread_.join();
}

void NonBlockingVideoRecorder::start(double fps, cv::Size frame_size)
{
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (running_.load())
        return;
    // Must come before set_fps(), since a leftover thread may still be using the writer. It can
    // wait as long as that thread needs.
    thread_.join();

    // 0 becomes 5 and 120 becomes 60. NaN and infinity become 25, as clamp would let NaN through.
    const double rate = std::isfinite(fps) ? std::clamp(fps, kMinFps, kMaxFps) : 25.0;
    fps_.store(rate);
    writer_.set_fps(rate);
    {
        std::lock_guard lock(queue_mutex_);
        frame_size_ = frame_size;
        // Set before the thread exists, because run() leaves its loop as soon as it sees false.
        running_.store(true);
    }
    thread_ = GuardedThread(kLog, [this](const std::atomic<bool>&) { run(); });
}

void NonBlockingVideoRecorder::submit_frame(const cv::Mat& frame) { submit_frame(frame, qv::now()); }

void NonBlockingVideoRecorder::submit_frame(const cv::Mat& frame, const QDateTime& captured_at)
{
    if (frame.empty()) {
        if (running_.load() && empty_frame_log_.allow())
            log_line(kLog, "Ignored an empty frame for Cam " + std::to_string(camera_id_));
        return;
    }
    if (!running_.load() || !config_->recording_enabled())
        return;
    // A 1280x720 frame with three 8-bit channels is 2,764,800 bytes, so the default 256 MiB cap
    // holds 97 of them.
    const std::size_t bytes = frame.total() * frame.elemSize();
    // A full queue drops the frame before its copy is made.
    const std::size_t cap = config_->recorder_queue_bytes();
    bool full = false;
    bool episode_starts = false;
    {
        std::lock_guard lock(queue_mutex_);
        // Reserves nothing: enqueue() checks again after the copy, when the queue may have
        // changed. A frame refused here returns early, so it is counted once.
        full = queued_bytes_ + bytes > cap;
        if (full)
            episode_starts = count_dropped_frame_locked();
    }
    if (episode_starts)
        log_drop_episode(cap);
    if (full)
        return;
    // Copy outside the lock: the caller draws overlays on its Mat after this returns.
    enqueue(QueuedFrame{frame.clone(), captured_at, {}, bytes});
}

void NonBlockingVideoRecorder::submit_packet(EncodedPacket packet)
{
    if (!packet.packet || packet.size() <= 0 || !running_.load() || !config_->recording_enabled())
        return;
    // The size was checked to be positive, so the cast cannot wrap.
    const auto bytes = static_cast<std::size_t>(packet.size());
    const QDateTime captured_at = packet.captured_at;
    enqueue(QueuedFrame{cv::Mat(), captured_at, std::move(packet), bytes});
}

void NonBlockingVideoRecorder::enqueue(QueuedFrame item)
{
    const std::size_t cap = config_->recorder_queue_bytes();
    bool episode_starts = false;
    {
        std::lock_guard lock(queue_mutex_);
        // stop() clears running_ under this same lock, so an item is either queued in time for the
        // final drain or refused; none is left over for the next run.
        if (!running_.load())
            return;
        // An exact fit is accepted. An item larger than the whole cap is dropped even when the
        // queue is empty.
        if (queued_bytes_ + item.bytes > cap) {
            episode_starts = count_dropped_frame_locked();
        } else {
            queued_bytes_ += item.bytes;
            queue_.push_back(std::move(item));
            // An accepted item ends the episode, so the next drop is logged again.
            dropping_ = false;
        }
    }
    if (episode_starts)
        log_drop_episode(cap);
    else
        frame_arrived_.notify_one();
}

bool NonBlockingVideoRecorder::count_dropped_frame_locked()
{
    dropped_.fetch_add(1);
    // For drop, drop, accept, drop this gives true, false, then true: three drops counted, two log
    // lines.
    const bool starts = !dropping_;
    dropping_ = true;
    return starts;
}

void NonBlockingVideoRecorder::log_drop_episode(std::size_t cap_bytes)
{
    log_line(kLog, "Frame queue of Cam " + std::to_string(camera_id_) + " is full (" +
                       std::to_string(cap_bytes >> 20) + " MiB): dropping frames until the disk catches up (" +
                       std::to_string(dropped_.load()) + " dropped so far)");
}

void NonBlockingVideoRecorder::stop()
{
    std::lock_guard lifecycle(lifecycle_mutex_);
    {
        std::lock_guard lock(queue_mutex_);
        if (!running_.load())
            return;
        // Changed under the queue lock so the recorder thread cannot test the old value and then
        // fall asleep after the notification has passed.
        running_.store(false);
    }
    frame_arrived_.notify_all();

    if (thread_.wait_until_finished(kStopTimeout))
        thread_.join();
    else
        log_line(kLog, "Recorder thread of Cam " + std::to_string(camera_id_) +
                           " did not stop within 2.0 s; it closes its chunk in the background");
}

// Counts waiting items only; the one being written has already left the queue.
std::size_t NonBlockingVideoRecorder::queued_frames() const
{
    std::lock_guard lock(queue_mutex_);
    return queue_.size();
}

std::size_t NonBlockingVideoRecorder::queued_bytes() const
{
    std::lock_guard lock(queue_mutex_);
    return queued_bytes_;
}

cv::Size NonBlockingVideoRecorder::frame_size() const
{
    std::lock_guard lock(queue_mutex_);
    return frame_size_;
}

bool NonBlockingVideoRecorder::wait_for_frame(QueuedFrame& frame)
{
    std::unique_lock lock(queue_mutex_);
    frame_arrived_.wait_for(lock, kFrameWait, [this] { return !queue_.empty() || !running_.load(); });
    // Once stopped, this returns false even with items queued; run() then drains them itself. A
    // plain timeout also returns false, which gives run() its idle check.
    if (queue_.empty() || !running_.load())
        return false;
    frame = std::move(queue_.front());
    queue_.pop_front();
    // Freed before the write, so the item being written no longer counts towards the cap.
    queued_bytes_ -= frame.bytes;
    return true;
}

void NonBlockingVideoRecorder::write_safely(const QueuedFrame& frame)
{
    // An exception must not leave this method, or one bad frame would end the recorder thread's
    // loop.
    try {
        const bool written = frame.packet.packet ? writer_.write_packet(frame.packet)
                                                 : writer_.write(frame.image, frame.captured_at);
        if (written)
            written_.fetch_add(1);
    } catch (const std::exception& error) {
        log_line(kLog, "Error writing frame for Cam " + std::to_string(camera_id_) + ": " + error.what());
    }
}

void NonBlockingVideoRecorder::run()
{
    name_current_thread(thread_name());
    while (running_.load()) {
        QueuedFrame frame;
        if (wait_for_frame(frame)) {
            write_safely(frame);
            continue;
        }
        // Recording switched off: close the open chunk now rather than at the
        // next stop, so a paused camera does not keep an unreadable file open.
        try {
            // Reached only with no item in hand. With recording off, submits are refused, so the
            // queue empties and the close follows within about 250 ms.
            if (writer_.is_open() && !config_->recording_enabled())
                writer_.close();
        } catch (const std::exception& error) {
            log_line(kLog, "Error closing chunk for Cam " + std::to_string(camera_id_) + ": " + error.what());
        }
    }

    // Frames queued before the stop belong to this run's chunk; writing them
    // now keeps them under the right time instead of the next run's.
    std::deque<QueuedFrame> remaining;
    {
        std::lock_guard lock(queue_mutex_);
        // The swap keeps the lock short while the writes run outside it. It bypasses
        // wait_for_frame(), so the byte count has to be reset by hand.
        remaining.swap(queue_);
        queued_bytes_ = 0;
    }
    for (const QueuedFrame& frame : remaining)
        write_safely(frame);
    try {
        // Reached even when some of the remaining frames failed, since write_safely() catches
        // their errors.
        writer_.close();
    } catch (const std::exception& error) {
        log_line(kLog, "Error closing chunk for Cam " + std::to_string(camera_id_) + ": " + error.what());
    }
}

} // namespace qv
