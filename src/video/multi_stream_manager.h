#pragma once
// MultiStreamManager: the single owner of every camera's StreamWorker. It
// lives in the user-interface thread, starts one worker per active camera of
// the sector mode, replaces and stops workers as cameras or the mode change,
// forwards per-camera instructions (zones, throttling, track reset, pause)
// and relays the workers' signals under its own names, so the interface
// connects once.

#include "database/attendance_change.h"
#include "database/models.h"
#include "vision/tracker.h"

#include <QObject>
#include <QString>
#include <opencv2/core/mat.hpp>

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

signals:
    void frame_received(qint64 camera_id, cv::Mat frame, std::vector<qv::Track> tracks);
    void alert_received(qv::Alert alert);
    void attendance_changed(qint64 camera_id, qv::AttendanceChange change);
    void connection_status_changed(qint64 camera_id, bool online, QString message);

private:
    // One camera's relay: which worker start it belongs to and how many of
    // that worker's frames have arrived.
    struct FrameFeed
    {
        std::uint64_t generation = 0;
        std::uint64_t arrived = 0;
    };

    void _relay_frame(std::int64_t camera_id, std::uint64_t generation, const cv::Mat& frame,
                      const std::vector<Track>& tracks);
    void _retire(StreamWorker* worker);
    void _stop_cameras(const std::vector<std::int64_t>& camera_ids);

    DatabaseManager& db_;
    StorageManager* storage_;
    std::map<std::int64_t, StreamWorker*> workers_; // children of this object
    std::map<std::int64_t, FrameFeed> feeds_;
    std::uint64_t next_generation_ = 0;
};

} // namespace qv
