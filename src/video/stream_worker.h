#pragma once
// StreamWorker: the thread that owns one camera. It opens the camera's
// source, keeps it connected (reconnecting every 3 s while it is down, with a
// no-signal frame per attempt), records every captured frame through the
// camera's chunk recorder, hands the newest frame to the analysis pool and
// shows the camera's frames on its card.
//
// Capture, display and analysis are decoupled: webcams, files and network
// streams are read by a grabber thread that records every frame at the
// source's rate with its capture time; this loop takes each new frame, hands
// it with that time to the camera's AnalysisFeed (a frame the pool has not
// reached yet is replaced by the newer one) and emits it to the card at once,
// with the boxes and labels of the newest analysis painted on a copy. The
// FramePipeline runs on a pool thread, one frame of this camera at a time, so
// the card moves at the camera's rate while the boxes move at the analysed
// rate. Synthetic scenes are drawn by this loop and recorded as drawn.
//
// Threads: construct, start(), set_throttling(), set_paused(), reload_zones(),
// reset_tracks() and stop() are called from the user-interface thread; the
// loop runs in the worker's own thread, the analysis on a pool thread.
// Signals reach the user-interface thread by queued connection
// (pointer-to-member connect; no registration).
//
// A worker is never restarted. stop() releases the capture and stops the
// recorder at once, then waits up to 500 + 150 ms for the thread and its
// analysis. The thread may still be blocked in a capture call (an open or a
// hung read ends by its 2.5 s time-out); the owner then deletes the worker
// once finished() fires, or lets the destructor wait for it.

#include "database/models.h"
#include "video/analysis_pool.h"
#include "video/capture_source.h"
#include "video/frame_pipeline.h"
#include "video/source_url.h"
#include "vision/tracker.h"

#include <QString>
#include <QThread>
#include <opencv2/core/mat.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

class DatabaseManager;
class NonBlockingVideoRecorder;
class StorageManager;

class StreamWorker : public QThread
{
    Q_OBJECT

public:
    static constexpr int kReconnectWaitSteps = 30;               // x 100 ms between attempts
    static constexpr int kLostAfterReadFailures = 3;             // webcam and file, failed reads in a row
    static constexpr unsigned long kStopWaitMs = 500;
    static constexpr unsigned long kStopExtraWaitMs = 150;

    // storage: where the camera's recorder comes from; null means the
    // process-wide StorageManager. pool: the workstation's analysis pool,
    // which must outlive the worker's start; null gives the worker a
    // one-thread pool of its own. A camera without id records nothing and
    // emits nothing.
    StreamWorker(Camera camera, DatabaseManager& db, StorageManager* storage = nullptr, AnalysisPool* pool = nullptr,
                 QObject* parent = nullptr);
    // Stops and waits for the thread however long its capture call takes,
    // and for a frame still being analysed.
    ~StreamWorker() override;

    // Sets how often the camera's card is repainted: focused or visible,
    // fps_target = max(25, camera fps or 30) and every frame is emitted;
    // neither, fps_target = 10 and at most 10 frames a second are emitted.
    // The analysis does not depend on it: a camera off screen still clocks
    // people in and raises alerts.
    void set_throttling(bool focused, bool visible);
    // A paused worker keeps its source open but neither records nor analyses.
    void set_paused(bool paused) { paused_ = paused; }
    bool is_paused() const { return paused_.load(); }
    void reload_zones();
    std::vector<Zone> zones() const { return pipeline_->zones(); }
    // The attendance reset: forget all live tracks.
    void reset_tracks();
    // True when the thread ended within the stop time-outs.
    bool stop();
    // Asks the loop to end without waiting, so an owner stopping several
    // workers lets them all wind down at once before it waits on each.
    void request_stop() { stop_requested_ = true; }

    const Camera& camera() const { return camera_; }
    const ClassifiedSource& classified_source() const { return classified_; }
    bool is_connected() const { return is_connected_.load(); }
    int retry_count() const { return retry_count_.load(); }
    int consecutive_failures() const { return consecutive_failures_.load(); }
    std::string last_error_msg() const;
    int fps_target() const { return fps_target_.load(); }
    bool is_shown() const { return shown_.load(); }
    std::uint64_t frame_counter() const { return frame_counter_.load(); }
    // Frames the analysis has finished so far.
    std::uint64_t frames_analysed() const { return feed_.analysed(); }
    // Frames emitted by frame_ready so far; a receiver that has taken fewer
    // knows a newer frame is already queued for it.
    std::uint64_t frames_emitted() const { return frames_emitted_.load(); }
    // At most this many emitted frames wait for a receiver that has not taken
    // them (0, the default: no bound, for a receiver that never says). Past
    // it a frame is not emitted; analysis and recording go on regardless, so
    // a busy window costs shown frames, never memory or attendance.
    void limit_frames_in_flight(int frames) { frames_in_flight_limit_.store(frames); }
    // The receiver took one emitted frame (any thread).
    void frame_taken() { frames_taken_.fetch_add(1); }
    bool has_recorder() const;

signals:
    void frame_ready(qint64 camera_id, cv::Mat frame, std::vector<qv::Track> tracks);
    void alert_triggered(qv::Alert alert);
    // A clock-in or clock-out this camera's analysis committed (the window plays its chime).
    void attendance_changed(qint64 camera_id, qv::AttendanceChange change);
    void connection_status_changed(qint64 camera_id, bool online, QString message);

protected:
    void run() override;

private:
    void _run_loop();
    enum class Take { Frame, Retry, Lost };

    bool _init_source();
    // Stops the grabber, releases the capture and stops the recorder. The
    // recorder handle is kept for a reconnection unless drop_recorder.
    void _cleanup_cap(bool drop_recorder);
    void _join_retired_grabbers();
    // last_frame_id: the grabber frame analysed last; a frame is taken once.
    Take _take_frame(cv::Mat& frame, QDateTime& captured_at, std::string& lost_message,
                     std::uint64_t& last_frame_id);
    // Runs on the grabber's thread for every frame it reads.
    void _record_grabbed(const FrameGrabber& from, const cv::Mat& frame, const QDateTime& captured_at);
    // Runs on the grabber's thread for every packet of a camera recorded as it sends it.
    void _record_packet(const FrameReader& from, EncodedPacket packet);
    void _record(const cv::Mat& frame, const QDateTime& captured_at);
    void _record_locked(const cv::Mat& frame, const QDateTime& captured_at); // handles_mutex_ held
    // Shows a captured frame when the card is due one, with the overlays of
    // the newest analysis painted on a copy.
    void _show(const cv::Mat& frame);
    // The pool's job for one frame (a pool thread); true while the camera is
    // busy (motion or a live track).
    bool _analyse(const cv::Mat& frame, const QDateTime& captured_at);
    // Whether a frame would reach the card now (it has an id and is not
    // behind on the frames it was sent).
    bool _card_takes_frames() const;
    void _emit_frame(const cv::Mat& frame, const std::vector<Track>& tracks);
    // Whether the card is due a new frame (always while it is shown); any thread.
    bool _display_due();
    void _go_offline(const std::string& message);
    void _emit_no_signal(const std::string& message);
    void _set_error(std::string message);
    bool _sleep_unless_stopped(int steps, std::chrono::milliseconds step);
    std::string log_prefix() const;

    const Camera camera_;
    const ClassifiedSource classified_;
    DatabaseManager& db_;
    std::unique_ptr<FramePipeline> pipeline_;

    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> is_connected_{false};
    std::atomic<int> consecutive_failures_{0};
    std::atomic<int> retry_count_{0};
    std::atomic<std::uint64_t> frame_counter_{0};
    std::atomic<std::uint64_t> frames_emitted_{0};
    std::atomic<std::uint64_t> frames_taken_{0};
    std::atomic<int> frames_in_flight_limit_{0};
    std::atomic<int> fps_target_;
    std::atomic<bool> shown_{true};
    std::mutex display_mutex_;
    std::chrono::steady_clock::time_point last_display_{}; // the last frame_ready while hidden
    // What the newest analysis left to paint; null before the first one.
    mutable std::mutex overlays_mutex_;
    std::shared_ptr<const overlay::OverlayScene> overlays_;
    double record_fps_ = 30.0; // the pace fixed when the loop starts

    mutable std::mutex error_mutex_;
    std::string last_error_msg_;

    // The open source and the recorder, shared by the loop and stop().
    mutable std::mutex handles_mutex_;
    OpenedSource source_;
    std::shared_ptr<NonBlockingVideoRecorder> recorder_;
    std::vector<std::unique_ptr<FrameGrabber>> retired_grabbers_; // still blocked in a read at stop
    bool packets_skipped_ = false; // guarded by handles_mutex_: packets were left out while paused
    double latency_ms_ = 25.0;

    std::unique_ptr<AnalysisPool> own_pool_; // only without a shared pool
    AnalysisFeed feed_;                      // closed before the pipeline goes
};

} // namespace qv
