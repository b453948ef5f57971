#pragma once
// AnalysisPool: one analysis budget for every camera of the workstation. A
// few threads (one per core) analyse the cameras' frames; each camera hands
// in its newest frame through its AnalysisFeed, and a frame still waiting
// when a newer one arrives is replaced, never queued, so a camera behind the
// budget skips frames instead of falling behind in time.
//
// Which camera goes next: the one whose frame is due first. A busy camera
// (its last analysis saw motion or a live track) is due as soon as a frame
// waits, and among busy cameras the one waiting longest goes first; an idle
// camera is due only at its floor rate (`analysis_idle_fps`), on a fixed
// schedule so that a short delay does not lower its rate. Busy cameras thus
// take what the budget has and idle ones still get their floor: nobody
// starves.
//
// At most one job per camera is in flight, so a camera's analysis state
// (tracker, motion picture, recognition schedule) is only ever used by one
// pool thread at a time, and its jobs run in the order its frames came.
//
// Threads: the pool is made, configured and stopped on its owner's thread;
// feeds submit from any thread; jobs run on the pool's threads. Stopping is a
// flag and a bounded wait; a job still running after it ends on its own, and
// its feed's close() waits for it, so whatever a job uses stays alive.

#include "threads/thread_set.h"

#include <QDateTime>
#include <opencv2/core/mat.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class AnalysisFeed;

class AnalysisPool {
public:
    // Analyses one frame (with the time it was captured) on a pool thread;
    // returns whether the camera is busy (motion or a live track), which
    // decides when its next frame is due.
    using Job = std::function<bool(const cv::Mat& frame, const QDateTime& captured_at)>;
    static constexpr std::chrono::milliseconds kStopWait{2000};

    // threads: 0 means one per core; idle_fps: see set_idle_fps().
    AnalysisPool(int threads, double idle_fps);
    ~AnalysisPool();
    AnalysisPool(const AnalysisPool&) = delete;
    AnalysisPool& operator=(const AnalysisPool&) = delete;

    // A camera's way in. Frames submitted after the pool stopped are dropped.
    AnalysisFeed open_feed(std::string camera_label, Job job);
    // Frames a second an idle camera still gets (clamped to at least 0.1).
    void set_idle_fps(double fps);
    double idle_fps() const;
    int thread_count() const { return thread_count_; }
    // Jobs running now, over every feed.
    int jobs_in_flight() const;
    // Asks every thread to end and waits for them within kStopWait. Returns
    // how many were left behind inside a job. The pool takes no jobs after.
    int stop();

    struct Core; // shared with the threads and the feeds

private:
    std::shared_ptr<Core> core_;
    ThreadSet threads_;
    int thread_count_ = 0;
};

// One camera's handle on the pool. Move-only; closing (or destroying) it
// drops its waiting frame and waits for its job in flight, so the job's
// captures may be destroyed after it.
class AnalysisFeed {
public:
    AnalysisFeed() = default;
    ~AnalysisFeed() { close(); }
    AnalysisFeed(AnalysisFeed&&) noexcept = default;
    AnalysisFeed& operator=(AnalysisFeed&& other) noexcept;
    AnalysisFeed(const AnalysisFeed&) = delete;
    AnalysisFeed& operator=(const AnalysisFeed&) = delete;

    // The camera's newest frame; one still waiting is replaced.
    void submit(const cv::Mat& frame, const QDateTime& captured_at);
    // No jobs after this; waits for the one in flight at most `wait` (forever
    // when absent). True when none runs any more.
    bool close(std::optional<std::chrono::milliseconds> wait = std::nullopt);
    // Frames analysed so far.
    std::uint64_t analysed() const;
    // Frames replaced by a newer one before their turn came.
    std::uint64_t replaced() const;
    bool busy() const;

    struct Slot;

private:
    friend class AnalysisPool;
    AnalysisFeed(std::shared_ptr<AnalysisPool::Core> core, std::shared_ptr<Slot> slot)
        : core_(std::move(core)), slot_(std::move(slot))
    {
    }

    std::shared_ptr<AnalysisPool::Core> core_;
    std::shared_ptr<Slot> slot_;
};

} // namespace qv
