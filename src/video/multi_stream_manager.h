#pragma once
// MultiStreamManager: the single owner of every camera's StreamWorker. It
// lives in the user-interface thread, starts one worker per active camera of
// the sector mode, replaces and stops workers as cameras or the mode change,
// forwards per-camera instructions (zones, throttling, track reset, pause)
// and relays the workers' signals under its own names, so the interface
// connects once. It owns the analysis pool the workers share (one thread per
// core) and reports, once a second, the analysed frames a second each camera
// got.

#include "database/attendance_change.h"
#include "database/models.h"
#include "video/analysis_pool.h"
#include "vision/tracker.h"

#include <QObject>
#include <QTimer>
#include <QString>
#include <opencv2/core/mat.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class DatabaseManager;
class StorageManager;
class StreamWorker;

class MultiStreamManager : public QObject
{
    Q_OBJECT

public:
    // Frames of one camera queued for the window at most: a window that stalls
    // holds two frames per camera, not a second's worth of full-size pictures.
    static constexpr int kFramesInFlight = 2;
    static constexpr int kRateReportMs = 1000;

    // storage: where the workers' recorders come from; null means the process-wide one.
    explicit MultiStreamManager(DatabaseManager& db, StorageManager* storage = nullptr, QObject* parent = nullptr);
    // Stops every worker; waits for threads still finishing a capture call.
    ~MultiStreamManager() override;

    // Reconciles the running workers with the active cameras of the mode
    // (every mode when absent): workers that stay are not restarted.
    void start_all_active_cameras(const std::optional<std::string>& mode);
    // (Re)starts the worker of one camera with a fresh tracker and connection.
    void start_camera(const Camera& camera);
    void stop_camera(std::int64_t camera_id);
    void stop_all();
    // One camera's worker, or every worker when the id is absent or has no worker.
    void reload_zones(std::optional<std::int64_t> camera_id = std::nullopt);
    // Forgets all live tracking state in every worker (the attendance reset).
    void reset_all_camera_tracks();
    void update_camera_visibility(std::optional<std::int64_t> focused_camera_id,
                                  const std::vector<std::int64_t>& visible_camera_ids);
    // Pauses every worker while the learner studio has the camera.
    void set_all_paused(bool paused);

    std::vector<std::int64_t> running_camera_ids() const;
    StreamWorker* worker(std::int64_t camera_id) const;
    const AnalysisPool& analysis_pool() const { return pool_; }

signals:
    void frame_received(qint64 camera_id, cv::Mat frame, std::vector<qv::Track> tracks);
    void alert_received(qv::Alert alert);
    void attendance_changed(qint64 camera_id, qv::AttendanceChange change);
    void connection_status_changed(qint64 camera_id, bool online, QString message);
    // Frames a second the camera's analysis finished over the last report period.
    void analysis_rate_changed(qint64 camera_id, double analysed_fps);

private:
    // One camera's relay: which worker start it belongs to and how many of
    // that worker's frames have arrived.
    struct FrameFeed
    {
        std::uint64_t generation = 0;
        std::uint64_t arrived = 0;
        std::uint64_t analysed_at_report = 0;
    };

    void _relay_frame(std::int64_t camera_id, std::uint64_t generation, const cv::Mat& frame,
                      const std::vector<Track>& tracks);
    void _retire(StreamWorker* worker);
    void _stop_cameras(const std::vector<std::int64_t>& camera_ids);
    void _report_rates();
    void _read_idle_fps();

    DatabaseManager& db_;
    StorageManager* storage_;
    std::map<std::int64_t, StreamWorker*> workers_; // children of this object
    std::map<std::int64_t, FrameFeed> feeds_;
    std::uint64_t next_generation_ = 0;
    AnalysisPool pool_; // outlives the workers' starts; stopped with the last of them
    QTimer rate_timer_;
    std::chrono::steady_clock::time_point last_report_;
};

} // namespace qv
