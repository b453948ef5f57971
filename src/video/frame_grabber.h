#pragma once
// FrameGrabber: reads one capture source on its own thread as fast
// as it delivers and keeps only the newest frame, so the analysis always
// works on the live picture and skips frames instead of lagging. Every frame
// read also goes, with its capture time, to an optional sink: the stream
// worker's recorder, which thus keeps the camera's own rate whatever the
// analysis costs.
//
// It serves network streams, webcams and video files: a file is read at its
// own frame rate (not as fast as the disk allows) and may loop at its end.
//
// The grabber owns the capture: its thread releases it when the loop ends.
// A read that fails or throws counts as a failed read; with a read time-out,
// so does a read that blocks for the whole time-out (a hung camera keeps its
// socket open and may still hand back a stale decoded frame). The worker
// declares the source lost after a run of failed reads.

#include "threads/guarded_thread.h"
#include "video/frame_reader.h"

#include <QDateTime>
#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace qv {

class FrameGrabber;

// Called on the grabber's thread for every frame read (shared with the
// grabber's newest frame: read it, never write into it).
using GrabbedFrameSink =
    std::function<void(const FrameGrabber& from, const cv::Mat& frame, const QDateTime& captured_at)>;

struct GrabberOptions {
    // A read blocked this long counts as failed; zero: no such rule.
    std::chrono::milliseconds read_timeout{2500};
    // Least time between two reads (a file's frame interval); zero: none.
    std::chrono::microseconds frame_interval{0};
    // At the end of the source, go back to its first frame (video files).
    bool loop_at_end = false;
    // Pause after a failed read.
    std::chrono::milliseconds failure_sleep{5};
    GrabbedFrameSink sink;
};

class FrameGrabber {
public:
    static constexpr int kLostAfterFailures = 30;
    static constexpr std::chrono::milliseconds kStopWait{600};

    // capture: an opened source.
    FrameGrabber(std::unique_ptr<cv::VideoCapture> capture, std::string log_name,
                 GrabberOptions options = {});
    FrameGrabber(std::unique_ptr<FrameReader> reader, std::string log_name, GrabberOptions options = {});
    // Stops and joins (may wait for a read in progress to time out).
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    // The newest frame, shared with the grabber (do not write into it).
    std::optional<cv::Mat> get_latest_frame() const;
    // The newest frame with its counter value (for readers that skip repeats)
    // and the time it was read (where it plays in the recorded footage).
    struct Latest {
        std::optional<cv::Mat> frame;
        std::uint64_t id = 0;
        QDateTime captured_at;
    };
    Latest get_latest_frame_and_id() const;

    // Failed reads in a row since the last good one.
    int read_failures() const { return read_failures_.load(); }
    double latency_ms() const;
    std::uint64_t frame_count() const;

    // Clears the running flag and waits up to 0.6 s. True when the thread
    // ended (it is joined then); false when a read is still blocked, in which
    // case the destructor joins it once the read time-out has passed.
    bool stop();
    bool finished() const;
    // The source read (packets it hands on name it as their origin).
    const FrameReader& reader() const { return *reader_; }

private:
    void run();
    bool read_frame(cv::Mat& frame);
    void hand_to_sink(const cv::Mat& frame, const QDateTime& captured_at);
    void wait_for_next_read(std::chrono::steady_clock::time_point& due);

    std::unique_ptr<FrameReader> reader_; // touched by the grabber thread only once it runs
    const std::string log_name_;
    const GrabberOptions options_;
    std::atomic<bool> running_{true};
    std::atomic<int> read_failures_{0};

    mutable std::mutex frame_mutex_;
    std::optional<cv::Mat> latest_;
    QDateTime latest_captured_at_;
    std::uint64_t frame_counter_ = 0;
    double latency_ms_ = 25.0;
    std::chrono::steady_clock::time_point last_good_;

    mutable std::mutex finished_mutex_;
    std::condition_variable finished_changed_;
    bool finished_ = false;
    GuardedThread thread_;
};

} // namespace qv
