/*
 * Runs one capture source on a thread of its own, from the constructor until the source closes or
 * a stop is asked for. Each good read is stored as the newest frame, then handed to the sink, then
 * followed by the pacing wait. frame_mutex_ guards what readers fetch, finished_mutex_ the end of
 * the loop, and atomics carry the running flag and failure count. stop() waits a limited time,
 * while the destructor waits as long as the thread needs.
 */
#include "video/frame_grabber.h"

#include "utils/clock.h"
#include "utils/log.h"

#include <algorithm>
#include <exception>

namespace qv {

namespace {
using SteadyClock = std::chrono::steady_clock;
// A paced source sleeps in steps this long at most, so a stop is heard soon.
constexpr std::chrono::milliseconds kLongestSleep{100};
} // namespace

FrameGrabber::FrameGrabber(std::unique_ptr<cv::VideoCapture> capture, std::string log_name,
                           GrabberOptions options)
    : FrameGrabber(std::make_unique<CaptureFrameReader>(std::move(capture)), std::move(log_name), std::move(options))
{
}

FrameGrabber::FrameGrabber(std::unique_ptr<FrameReader> reader, std::string log_name, GrabberOptions options)
    : reader_(std::move(reader)), log_name_(std::move(log_name)), options_(std::move(options)),
      last_good_(SteadyClock::now())
{
    thread_ = GuardedThread("StreamWorker", [this](const std::atomic<bool>&) { run(); });
}

FrameGrabber::~FrameGrabber()
{
    running_ = false;
    thread_.join(); // the loop uses this grabber; a read ends by the capture time-out
}

bool FrameGrabber::read_frame(cv::Mat& frame)
{
    try {
        if (reader_->read(frame) && !frame.empty())
            return true;
        if (!options_.loop_at_end || !running_.load())
            return false;
        // One rewind per call: if the first frame is not readable either, this counts as a failed
        // read and the usual pause follows.
        reader_->rewind();
        return reader_->read(frame) && !frame.empty();
    } catch (const std::exception& error) {
        log_line("StreamWorker", "Grabber read error on " + log_name_ + ": " + error.what());
        return false;
    }
}

void FrameGrabber::hand_to_sink(const cv::Mat& frame, const QDateTime& captured_at)
{
    if (!options_.sink)
        return;
    // An error in the sink is logged and goes no further, so a recorder problem does not end the
    // reading or count as a failed read.
    try {
        options_.sink(*this, frame, captured_at);
    } catch (const std::exception& error) {
        log_line("StreamWorker", "Recording hand-off failed on " + log_name_ + ": " + error.what());
    }
}

void FrameGrabber::wait_for_next_read(SteadyClock::time_point& due)
{
    if (options_.frame_interval.count() <= 0)
        return;
    const auto now = SteadyClock::now();
    due += options_.frame_interval;
    // With a 40 ms interval, a due time 30 ms past is kept and the next read follows at once; one
    // 60 ms past is reset to now.
    if (due < now - options_.frame_interval)
        due = now; // fell behind (slow disk, busy machine): no burst to catch up
    while (running_.load()) {
        const auto left = due - SteadyClock::now();
        if (left <= SteadyClock::duration::zero())
            return;
        std::this_thread::sleep_for(std::min<SteadyClock::duration>(left, kLongestSleep));
    }
}

void FrameGrabber::run()
{
    auto due = SteadyClock::now();
    while (running_.load() && reader_ && reader_->is_open()) {
        const auto started = SteadyClock::now();
        cv::Mat frame; // fresh per read: a stored frame is never written again
        bool good = read_frame(frame);
        const auto now = SteadyClock::now();
        // A read that sat out the whole time-out comes from a hung camera,
        // even when it hands back a frame left in the decoder (the margin
        // absorbs the time-out's own timer granularity).
        if (good && options_.read_timeout.count() > 0 &&
            now - started >= options_.read_timeout - std::chrono::milliseconds(100))
            good = false;
        if (!good) {
            ++read_failures_;
            std::this_thread::sleep_for(options_.failure_sleep);
            continue;
        }
        const QDateTime captured_at = qv::now();
        {
            // Frame, time and counter change together under the lock, so a reader never pairs a
            // frame with another one's id.
            std::lock_guard lock(frame_mutex_);
            latest_ = frame;
            latest_captured_at_ = captured_at;
            ++frame_counter_;
            const double interval = std::chrono::duration<double, std::milli>(now - last_good_).count();
            // This is the gap between good frames, held to 5-120 ms: 40 ms stays 40, a 3 s outage
            // shows 120.
            latency_ms_ = std::clamp(interval, 5.0, 120.0);
            last_good_ = now;
            read_failures_ = 0;
        }
        // The sink runs outside the lock, so a slow recorder delays the next read but not the
        // readers of the newest frame.
        hand_to_sink(frame, captured_at);
        wait_for_next_read(due);
    }
    if (reader_)
        reader_->release();
    // Set after the release, so a true finished() means the reader has been released.
    std::lock_guard lock(finished_mutex_);
    finished_ = true;
    finished_changed_.notify_all();
}

std::optional<cv::Mat> FrameGrabber::get_latest_frame() const
{
    std::lock_guard lock(frame_mutex_);
    return latest_;
}

FrameGrabber::Latest FrameGrabber::get_latest_frame_and_id() const
{
    std::lock_guard lock(frame_mutex_);
    return {latest_, frame_counter_, latest_captured_at_};
}

double FrameGrabber::latency_ms() const
{
    std::lock_guard lock(frame_mutex_);
    return latency_ms_;
}

std::uint64_t FrameGrabber::frame_count() const
{
    std::lock_guard lock(frame_mutex_);
    return frame_counter_;
}

bool FrameGrabber::finished() const
{
    std::lock_guard lock(finished_mutex_);
    return finished_;
}

bool FrameGrabber::stop()
{
    running_ = false;
    {
        std::unique_lock lock(finished_mutex_);
        // On a time-out the thread is left unjoined and still uses this object, which must stay
        // alive until the destructor's join.
        if (!finished_changed_.wait_for(lock, kStopWait, [this] { return finished_; }))
            return false;
    }
    thread_.join();
    return true;
}

} // namespace qv
