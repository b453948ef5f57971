/*
 * Keeps one StreamWorker per camera id in workers_ and a FrameFeed under the same id in feeds_;
 * starting a camera fills both entries and stopping it removes both. Frames come in as worker
 * signals and pass through _relay_frame, which drops those of replaced workers and those already
 * overtaken before the window sees them. Stopping takes two passes, a request to each loop and
 * then the stop itself, and a thread that is still running has its worker deleted once it
 * finishes. A timer turns the workers' running counts into rates.
 */
#include "video/multi_stream_manager.h"

#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "utils/log.h"
#include "video/stream_worker.h"

#include <algorithm>
#include <set>

namespace qv {

// The pool starts at the default idle rate so that it is usable even if the database read in the
// body fails. last_report_ is set before the timer starts, so the first period is measured from
// here.
MultiStreamManager::MultiStreamManager(DatabaseManager& db, StorageManager* storage, QObject* parent)
    : QObject(parent), db_(db), storage_(storage), pool_(0, default_number(setting::kAnalysisIdleFps))
{
    _read_idle_fps();
    last_report_ = std::chrono::steady_clock::now();
    rate_timer_.setInterval(kRateReportMs);
    connect(&rate_timer_, &QTimer::timeout, this, &MultiStreamManager::_report_rates);
    rate_timer_.start();
}

MultiStreamManager::~MultiStreamManager()
{
    stop_all();
    pool_.stop();
    // Workers still finishing a capture call are children: their destructors
    // wait for them (and for a frame still being analysed).
}

// A failed read leaves the pool at the rate it already had: the default during construction, the
// last one read on a later call.
void MultiStreamManager::_read_idle_fps()
{
    try {
        pool_.set_idle_fps(read_number(db_, setting::kAnalysisIdleFps));
    } catch (const std::exception& error) {
        log_line("MultiStreamManager", std::string("Idle analysis rate not read, default kept: ") + error.what());
    }
}

void MultiStreamManager::_report_rates()
{
    const auto now = std::chrono::steady_clock::now();
    // Divides by the time really elapsed, as a busy event loop delivers timer ticks late: 30
    // frames over 1.5 s are 20 a second, not 30.
    const double seconds = std::chrono::duration<double>(now - last_report_).count();
    last_report_ = now;
    if (seconds <= 0.0)
        return;
    for (auto& [id, feed] : feeds_) {
        const StreamWorker* source = worker(id);
        if (!source)
            continue;
        const std::uint64_t analysed = source->frames_analysed();
        // The count belongs to one worker, and start_camera resets the feed with it, so the
        // subtraction never mixes two workers. A camera started in mid-period reads low in its
        // first report.
        const double fps = static_cast<double>(analysed - feed.analysed_at_report) / seconds;
        feed.analysed_at_report = analysed;
        emit analysis_rate_changed(id, fps);
    }
}

void MultiStreamManager::start_all_active_cameras(const std::optional<std::string>& mode)
{
    _read_idle_fps();
    const std::vector<Camera> cameras = db_.get_cameras(true, mode);
    std::set<std::int64_t> wanted;
    for (const auto& camera : cameras)
        if (camera.id)
            wanted.insert(*camera.id);
    // With 1, 2, 3 running and 2, 3, 4 wanted, 1 is stopped, 4 is started, and 2 and 3 run on.
    // Only ids are compared, so a camera whose other data changed needs start_camera.
    std::vector<std::int64_t> leaving;
    for (const auto id : running_camera_ids())
        if (!wanted.contains(id))
            leaving.push_back(id);
    _stop_cameras(leaving);
    for (const auto& camera : cameras)
        if (camera.id && !workers_.contains(*camera.id))
            start_camera(camera);
}

void MultiStreamManager::start_camera(const Camera& camera)
{
    if (!camera.id)
        return;
    // The old worker must go first: overwriting its map entry would lose the pointer needed to
    // stop it.
    stop_camera(*camera.id);
    auto* worker = new StreamWorker(camera, db_, storage_, &pool_, this);
    worker->limit_frames_in_flight(kFramesInFlight);
    // A restarted camera keeps its id, so the id alone cannot tell an old worker's queued frames
    // from the new one's; the number captured below can.
    const std::uint64_t generation = ++next_generation_;
    feeds_[*camera.id] = FrameFeed{generation, 0};
    connect(worker, &StreamWorker::frame_ready, this,
            [this, generation](qint64 camera_id, const cv::Mat& frame, const std::vector<Track>& tracks) {
                _relay_frame(camera_id, generation, frame, tracks);
            });
    connect(worker, &StreamWorker::alert_triggered, this, &MultiStreamManager::alert_received);
    connect(worker, &StreamWorker::attendance_changed, this, &MultiStreamManager::attendance_changed);
    connect(worker, &StreamWorker::connection_status_changed, this, &MultiStreamManager::connection_status_changed);
    workers_[*camera.id] = worker;
    worker->start();
}

void MultiStreamManager::stop_camera(std::int64_t camera_id)
{
    const auto it = workers_.find(camera_id);
    if (it == workers_.end())
        return;
    StreamWorker* worker = it->second;
    workers_.erase(it); // forgotten first: nothing reaches a worker that is stopping
    feeds_.erase(camera_id);
    disconnect(worker, nullptr, this, nullptr);
    worker->stop();
    _retire(worker);
}

void MultiStreamManager::_relay_frame(std::int64_t camera_id, std::uint64_t generation, const cv::Mat& frame,
                                      const std::vector<Track>& tracks)
{
    const auto feed = feeds_.find(camera_id);
    if (feed == feeds_.end() || feed->second.generation != generation)
        return; // still queued from a worker that has been stopped or replaced
    StreamWorker* source = workers_.at(camera_id);
    // Acknowledged before the overtaken test, so a skipped frame also gives its place in flight
    // back. The lookup above cannot throw, since both maps gain and lose an id together.
    source->frame_taken();
    const std::uint64_t arrived = ++feed->second.arrived;
    // With 7 frames emitted, the 6th to arrive is skipped and the 7th is passed on.
    if (arrived < source->frames_emitted())
        return; // a newer frame of this camera is already on its way
    emit frame_received(camera_id, frame, tracks);
}

void MultiStreamManager::_retire(StreamWorker* worker)
{
    // A thread blocked in a capture call (an open or a hung read) ends by its
    // own time-out; the worker is deleted once it has.
    if (worker->isFinished()) {
        delete worker;
        return;
    }
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (worker->isFinished()) // finished between the test and the connect
        worker->deleteLater();
}

void MultiStreamManager::stop_all()
{
    _stop_cameras(running_camera_ids());
}

void MultiStreamManager::_stop_cameras(const std::vector<std::int64_t>& camera_ids)
{
    // Every loop is told first, so the threads end side by side and each
    // stop below mostly finds its thread already finishing.
    for (const auto id : camera_ids)
        if (StreamWorker* running = worker(id))
            running->request_stop();
    for (const auto id : camera_ids)
        stop_camera(id);
}

void MultiStreamManager::reload_zones(std::optional<std::int64_t> camera_id)
{
    if (camera_id) {
        if (const auto it = workers_.find(*camera_id); it != workers_.end()) {
            it->second->reload_zones();
            return;
        }
    }
    for (const auto& [id, worker] : workers_)
        worker->reload_zones();
}

void MultiStreamManager::reset_all_camera_tracks()
{
    for (const auto& [id, worker] : workers_) {
        // Caught per worker, so one failing camera does not keep the rest from being reset.
        try {
            worker->reset_tracks();
        } catch (const std::exception& error) {
            log_line("MultiStreamManager", "Track reset failed for camera " + std::to_string(id) + ": " + error.what());
        }
    }
}

void MultiStreamManager::update_camera_visibility(std::optional<std::int64_t> focused_camera_id,
                                                  const std::vector<std::int64_t>& visible_camera_ids)
{
    for (const auto& [id, worker] : workers_) {
        // An empty optional equals no id, so without a focused camera each worker gets false here.
        const bool focused = focused_camera_id == id;
        const bool visible =
            std::find(visible_camera_ids.begin(), visible_camera_ids.end(), id) != visible_camera_ids.end();
        worker->set_throttling(focused, visible);
    }
}

void MultiStreamManager::set_all_paused(bool paused)
{
    for (const auto& [id, worker] : workers_)
        worker->set_paused(paused);
}

// Returns a copy, which lets callers stop cameras while looping over it; stop_camera erases from
// workers_ itself.
std::vector<std::int64_t> MultiStreamManager::running_camera_ids() const
{
    std::vector<std::int64_t> ids;
    for (const auto& [id, worker] : workers_)
        ids.push_back(id);
    return ids;
}

// The pointer is good only until that camera is stopped or restarted, so look it up again rather
// than keep it.
StreamWorker* MultiStreamManager::worker(std::int64_t camera_id) const
{
    const auto it = workers_.find(camera_id);
    return it == workers_.end() ? nullptr : it->second;
}

} // namespace qv
