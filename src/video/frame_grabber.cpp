#include "video/frame_grabber.h"

#include "utils/log.h"

#include <algorithm>
#include <exception>

namespace qv {

LiveRTSPFrameGrabber::LiveRTSPFrameGrabber(std::unique_ptr<cv::VideoCapture> capture, std::string log_name,
                                           std::chrono::milliseconds read_timeout)
    : capture_(std::move(capture)), log_name_(std::move(log_name)), read_timeout_(read_timeout),
      last_good_(std::chrono::steady_clock::now())
{
    thread_ = std::thread([this] { run(); });
}

LiveRTSPFrameGrabber::~LiveRTSPFrameGrabber()
{
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}

void LiveRTSPFrameGrabber::run()
{
    while (running_.load() && capture_ && capture_->isOpened()) {
        const auto started = std::chrono::steady_clock::now();
        bool good = false;
        cv::Mat frame; // fresh per read: a stored frame is never written again
        try {
            good = capture_->read(frame) && !frame.empty();
        } catch (const std::exception& error) {
            log_line("StreamWorker", "Grabber read error on " + log_name_ + ": " + error.what());
        }
        const auto now = std::chrono::steady_clock::now();
        // A read that sat out the whole time-out comes from a hung camera,
        // even when it hands back a frame left in the decoder (the margin
        // absorbs the time-out's own timer granularity).
        if (good && now - started >= read_timeout_ - std::chrono::milliseconds(100))
            good = false;
        if (good) {
            std::lock_guard lock(frame_mutex_);
            latest_ = std::move(frame);
            ++frame_counter_;
            const double interval = std::chrono::duration<double, std::milli>(now - last_good_).count();
            latency_ms_ = std::clamp(interval, 5.0, 120.0);
            last_good_ = now;
            read_failures_ = 0;
        } else {
            ++read_failures_;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (capture_)
        capture_->release();
    std::lock_guard lock(finished_mutex_);
    finished_ = true;
    finished_changed_.notify_all();
}

std::optional<cv::Mat> LiveRTSPFrameGrabber::get_latest_frame() const
{
    std::lock_guard lock(frame_mutex_);
    return latest_;
}

std::pair<std::optional<cv::Mat>, std::uint64_t> LiveRTSPFrameGrabber::get_latest_frame_and_id() const
{
    std::lock_guard lock(frame_mutex_);
    return {latest_, frame_counter_};
}

double LiveRTSPFrameGrabber::latency_ms() const
{
    std::lock_guard lock(frame_mutex_);
    return latency_ms_;
}

std::uint64_t LiveRTSPFrameGrabber::frame_count() const
{
    std::lock_guard lock(frame_mutex_);
    return frame_counter_;
}

bool LiveRTSPFrameGrabber::finished() const
{
    std::lock_guard lock(finished_mutex_);
    return finished_;
}

bool LiveRTSPFrameGrabber::stop()
{
    running_ = false;
    {
        std::unique_lock lock(finished_mutex_);
        if (!finished_changed_.wait_for(lock, kStopWait, [this] { return finished_; }))
            return false;
    }
    if (thread_.joinable())
        thread_.join();
    return true;
}

} // namespace qv
