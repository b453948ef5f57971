#pragma once
// LiveRTSPFrameGrabber: reads one network stream on its own thread as fast
// as the camera delivers and keeps only the newest frame, so the analysis
// always works on the live picture and skips frames instead of lagging.
//
// The grabber owns the capture: its thread releases it when the loop ends.
// A read that fails, throws, or blocks for the whole read time-out (a hung
// camera keeps its socket open and may still hand back a stale decoded
// frame) counts as a failed read; the worker declares the stream lost at
// kLostAfterFailures in a row.

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace qv {

class LiveRTSPFrameGrabber {
public:
    static constexpr int kLostAfterFailures = 30;
    static constexpr std::chrono::milliseconds kStopWait{600};

    // capture: an opened stream; read_timeout: the capture's read time-out.
    LiveRTSPFrameGrabber(std::unique_ptr<cv::VideoCapture> capture, std::string log_name,
                         std::chrono::milliseconds read_timeout = std::chrono::milliseconds(2500));
    // Stops and joins (may wait for a read in progress to time out).
    ~LiveRTSPFrameGrabber();
    LiveRTSPFrameGrabber(const LiveRTSPFrameGrabber&) = delete;
    LiveRTSPFrameGrabber& operator=(const LiveRTSPFrameGrabber&) = delete;

    // The newest frame, shared with the grabber (do not write into it).
    std::optional<cv::Mat> get_latest_frame() const;
    // The newest frame with its counter value, for readers that skip repeats.
    std::pair<std::optional<cv::Mat>, std::uint64_t> get_latest_frame_and_id() const;

    int read_failures() const { return read_failures_.load(); }
    double latency_ms() const;
    std::uint64_t frame_count() const;

    // Clears the running flag and waits up to 0.6 s. True when the thread
    // ended (it is joined then); false when a read is still blocked, in which
    // case the destructor joins it once the read time-out has passed.
    bool stop();
    bool finished() const;

private:
    void run();

    std::unique_ptr<cv::VideoCapture> capture_; // touched by the grabber thread only once it runs
    const std::string log_name_;
    const std::chrono::milliseconds read_timeout_;
    std::atomic<bool> running_{true};
    std::atomic<int> read_failures_{0};

    mutable std::mutex frame_mutex_;
    std::optional<cv::Mat> latest_;
    std::uint64_t frame_counter_ = 0;
    double latency_ms_ = 25.0;
    std::chrono::steady_clock::time_point last_good_;

    mutable std::mutex finished_mutex_;
    std::condition_variable finished_changed_;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace qv
