#include "video/stream_worker.h"

#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "storage/storage_manager.h"
#include "threads/thread_boundary.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "video/camera_activity.h"
#include "video/no_signal_frame.h"
#include "vision/face_engine.h"
#include "vision/gemini_settings.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace qv {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr milliseconds kPausedSleep{50};
constexpr milliseconds kFailedReadSleep{50};
constexpr milliseconds kNoFrameYetSleep{3};
constexpr milliseconds kReconnectStep{100};
constexpr milliseconds kShortestPassSleep{1};
constexpr int kHiddenDisplayFps = 10;

float stored_threshold(DatabaseManager& db, const SettingKey& key, const std::string& prefix)
{
    try {
        return static_cast<float>(read_number(db, key));
    } catch (const std::exception& error) {
        log_line("StreamWorker", prefix + "Setting " + key.name + " not read: " + error.what());
        return static_cast<float>(default_number(key));
    }
}

std::unique_ptr<FaceEngine> build_face_engine(DatabaseManager& db, const std::string& prefix)
{
    auto engine = std::make_unique<FaceEngine>();
    engine->cosine_threshold = stored_threshold(db, setting::kCosineThreshold, prefix);
    engine->conf_threshold = stored_threshold(db, setting::kFaceConfThreshold, prefix);
    try {
        const GeminiSettings gemini = read_gemini_settings(db);
        engine->configure_gemini(gemini.enabled, gemini.api_key, gemini.model);
    } catch (const std::exception& error) {
        log_line("StreamWorker", prefix + "Gemini verification left off: " + error.what());
    }
    return engine;
}

int camera_fps(const Camera& camera) { return camera.fps > 0 ? camera.fps : 30; }

} // namespace

StreamWorker::StreamWorker(Camera camera, DatabaseManager& db, StorageManager* storage, AnalysisPool* pool,
                           QObject* parent)
    : QThread(parent), camera_(std::move(camera)), classified_(classify_source(camera_)), db_(db),
      fps_target_(camera_fps(camera_))
{
    // The face models are loaded by the worker's own thread (run()): starting
    // or switching cameras must not stall the user interface.
    pipeline_ = std::make_unique<FramePipeline>(camera_, db, nullptr);
    if (!pool) {
        own_pool_ = std::make_unique<AnalysisPool>(1, default_number(setting::kAnalysisIdleFps));
        pool = own_pool_.get();
    }
    feed_ = pool->open_feed(log_prefix(), [this](const cv::Mat& frame, const QDateTime& captured_at) {
        return _analyse(frame, captured_at);
    });
    if (camera_.id) {
        try {
            StorageManager& manager = storage ? *storage : StorageManager::instance(&db);
            recorder_ = manager.get_recorder(*camera_.id, camera_.name);
            pipeline_->set_recorder(recorder_); // clock evidence names the footage
        } catch (const std::exception& error) {
            log_line("StreamWorker", std::string("Failed to create recorder: ") + error.what());
        }
    }
}

StreamWorker::~StreamWorker()
{
    stop_requested_ = true;
    _cleanup_cap(true);
    wait();
    feed_.close(); // the job in flight uses this worker
    _join_retired_grabbers();
}

std::string StreamWorker::log_prefix() const
{
    return "Camera #" + (camera_.id ? std::to_string(*camera_.id) : std::string("-")) + " (" +
           masked_source_url(classified_.source) + "): ";
}

std::string StreamWorker::last_error_msg() const
{
    std::lock_guard lock(error_mutex_);
    return last_error_msg_;
}

void StreamWorker::_set_error(std::string message)
{
    std::lock_guard lock(error_mutex_);
    last_error_msg_ = std::move(message);
}

bool StreamWorker::has_recorder() const
{
    std::lock_guard lock(handles_mutex_);
    return recorder_ != nullptr;
}

void StreamWorker::set_throttling(bool focused, bool visible)
{
    shown_ = focused || visible;
    fps_target_ = shown_ ? std::max(25, camera_fps(camera_)) : kHiddenDisplayFps;
}

void StreamWorker::reload_zones() { pipeline_->reload_zones(); }

void StreamWorker::reset_tracks() { pipeline_->reset_tracks(); }

bool StreamWorker::stop()
{
    stop_requested_ = true;
    feed_.close(milliseconds(0)); // no new analysis; the one in flight ends below
    _cleanup_cap(true);
    if ((wait(kStopWaitMs) || wait(kStopExtraWaitMs)) && feed_.close(milliseconds(kStopExtraWaitMs)))
        return true;
    log_line("StreamWorker", log_prefix() + "thread still inside a capture call or an analysis after 650 ms; it "
                                            "ends by the capture time-out and is deleted then");
    return false;
}

void StreamWorker::_cleanup_cap(bool drop_recorder)
{
    OpenedSource released;
    std::shared_ptr<NonBlockingVideoRecorder> recorder;
    {
        std::lock_guard lock(handles_mutex_);
        released = std::move(source_);
        source_ = OpenedSource{};
        recorder = drop_recorder ? std::move(recorder_) : recorder_;
        if (drop_recorder)
            recorder_.reset();
    }
    // Released outside the lock: a grabber blocked in a read must not hold up the loop or stop().
    if (released.grabber && !released.grabber->stop()) {
        std::lock_guard lock(handles_mutex_);
        retired_grabbers_.push_back(std::move(released.grabber));
    }
    if (recorder)
        recorder->stop();
}

void StreamWorker::_join_retired_grabbers()
{
    std::vector<std::unique_ptr<FrameGrabber>> retired;
    {
        std::lock_guard lock(handles_mutex_);
        retired.swap(retired_grabbers_);
    }
    retired.clear(); // each destructor joins once its read has timed out
}

bool StreamWorker::_init_source()
{
    RecordingSinks sinks;
    sinks.frames = [this](const FrameGrabber& from, const cv::Mat& frame, const QDateTime& captured_at) {
        _record_grabbed(from, frame, captured_at);
    };
    sinks.packets = [this](const FrameReader& from, EncodedPacket packet) { _record_packet(from, std::move(packet)); };
    OpenedSource opened = open_capture_source(camera_, classified_, std::move(sinks));
    if (!opened.ok) {
        _set_error(opened.error);
        log_line("StreamWorker", log_prefix() + opened.error);
        return false;
    }
    {
        std::lock_guard lock(handles_mutex_);
        if (stop_requested_.load())
            return false; // `opened` is released on the way out, after the lock
        source_ = std::move(opened);
    }
    _set_error({});
    log_line("StreamWorker", log_prefix() + "source open");
    return true;
}

bool StreamWorker::_sleep_unless_stopped(int steps, milliseconds step)
{
    for (int i = 0; i < steps; ++i) {
        if (stop_requested_.load())
            return false;
        std::this_thread::sleep_for(step);
    }
    return !stop_requested_.load();
}

void StreamWorker::_emit_no_signal(const std::string& message)
{
    _emit_frame(make_no_signal_frame(camera_, message, retry_count_.load()), {});
}

bool StreamWorker::_card_takes_frames() const
{
    if (!camera_.id)
        return false;
    const int limit = frames_in_flight_limit_.load();
    return limit <= 0 || frames_emitted_.load() - frames_taken_.load() < static_cast<std::uint64_t>(limit);
}

void StreamWorker::_emit_frame(const cv::Mat& frame, const std::vector<Track>& tracks)
{
    if (!_card_takes_frames())
        return;
    frames_emitted_.fetch_add(1);
    emit frame_ready(*camera_.id, frame, tracks);
}

void StreamWorker::_go_offline(const std::string& message)
{
    is_connected_ = false;
    _set_error(message);
    log_line("StreamWorker", log_prefix() + message);
    _cleanup_cap(false);
    if (camera_.id)
        emit connection_status_changed(*camera_.id, false, QString::fromStdString(message));
    _emit_no_signal(message);
}

StreamWorker::Take StreamWorker::_take_frame(cv::Mat& frame, QDateTime& captured_at, std::string& lost_message,
                                             std::uint64_t& last_frame_id)
{
    std::lock_guard lock(handles_mutex_);
    if (source_.synthetic) {
        frame = source_.synthetic->get_frame();
        captured_at = qv::now();
        return frame.empty() ? Take::Retry : Take::Frame;
    }
    if (!source_.grabber)
        return Take::Retry; // released by stop(); the loop ends on its flag

    const int failures = source_.grabber->read_failures();
    if (classified_.kind == CameraSourceKind::Network) {
        if (failures >= FrameGrabber::kLostAfterFailures) {
            lost_message = "Stream timeout / RTSP camera unreachable";
            return Take::Lost;
        }
    } else {
        consecutive_failures_ = std::min(failures, kLostAfterReadFailures);
        if (failures >= kLostAfterReadFailures) {
            lost_message = "Stream timeout / Camera connection broken";
            return Take::Lost;
        }
    }
    auto [latest, id, grabbed_at] = source_.grabber->get_latest_frame_and_id();
    // Each camera frame is analysed once; the grabber has already handed it to the recorder.
    if (!latest || id == last_frame_id)
        return Take::Retry;
    frame = *latest;
    captured_at = grabbed_at;
    last_frame_id = id;
    latency_ms_ = source_.grabber->latency_ms();
    return Take::Frame;
}

void StreamWorker::_record_grabbed(const FrameGrabber& from, const cv::Mat& frame, const QDateTime& captured_at)
{
    std::lock_guard lock(handles_mutex_);
    // A grabber already released (a stop or a reconnection) records nothing more.
    if (source_.grabber.get() != &from)
        return;
    _record_locked(frame, captured_at);
}

void StreamWorker::_record_packet(const FrameReader& from, EncodedPacket packet)
{
    try {
        std::lock_guard lock(handles_mutex_);
        // A reader already released (a stop or a reconnection) records nothing more.
        if (!source_.grabber || &source_.grabber->reader() != &from)
            return;
        if (!recorder_ || stop_requested_.load() || !packet.video)
            return;
        // After a pause the packets go on from a key frame: the ones between
        // would refer to pictures the chunk never got.
        if (paused_.load()) {
            packets_skipped_ = true;
            return;
        }
        if (packets_skipped_ && !packet.key())
            return;
        packets_skipped_ = false;
        if (!recorder_->is_running())
            recorder_->start(record_fps_, packet.video->size());
        recorder_->submit_packet(std::move(packet));
    } catch (const std::exception& error) {
        log_line("StreamWorker", log_prefix() + "recording hand-off failed: " + error.what());
    }
}

void StreamWorker::_record(const cv::Mat& frame, const QDateTime& captured_at)
{
    std::lock_guard lock(handles_mutex_);
    _record_locked(frame, captured_at);
}

void StreamWorker::_record_locked(const cv::Mat& frame, const QDateTime& captured_at)
{
    if (!recorder_ || stop_requested_.load() || paused_.load())
        return;
    if (!recorder_->is_running())
        recorder_->start(record_fps_, frame.size());
    recorder_->submit_frame(frame, captured_at);
}

bool StreamWorker::_display_due()
{
    if (shown_.load())
        return true;
    const std::lock_guard lock(display_mutex_);
    const auto now = SteadyClock::now();
    const auto interval = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(1.0 / std::max(1, fps_target_.load())));
    if (now - last_display_ < interval)
        return false;
    last_display_ = now;
    return true;
}

void StreamWorker::_show(const cv::Mat& frame)
{
    // Decided first, so a frame no card will show is neither copied nor painted.
    if (!_card_takes_frames() || !_display_due())
        return;
    std::shared_ptr<const overlay::OverlayScene> overlays;
    {
        const std::lock_guard lock(overlays_mutex_);
        overlays = overlays_;
    }
    // Frames are never written after capture, so the card may share a bare one.
    if (!overlays || overlays->empty()) {
        _emit_frame(frame, {});
        return;
    }
    cv::Mat painted = frame.clone();
    try {
        overlay::draw_overlay_scene(painted, *overlays);
    } catch (const std::exception& error) {
        log_line("StreamWorker", log_prefix() + "overlays not drawn: " + error.what());
        _emit_frame(frame, {});
        return;
    }
    _emit_frame(painted, overlays->tracks);
}

bool StreamWorker::_analyse(const cv::Mat& frame, const QDateTime& captured_at)
{
    // process() catches its own failures; the pool's boundary catches anything else.
    const PipelineResult result = pipeline_->process(frame, true, false, captured_at);
    {
        const std::lock_guard lock(overlays_mutex_);
        overlays_ = result.overlays;
    }
    if (camera_.id) {
        for (const Alert& alert : result.alerts)
            emit alert_triggered(alert);
        for (const AttendanceChange& change : result.attendance)
            emit attendance_changed(*camera_.id, change);
    }
    return camera_busy_after(result, *pipeline_);
}

void StreamWorker::run()
{
    // The thread's one boundary: whatever the loop throws ends this camera's
    // loop (logged, shown as offline), never the program.
    const auto failure = run_at_boundary("StreamWorker", [this] { _run_loop(); });
    if (!failure)
        return;
    run_at_boundary("StreamWorker", [this] {
        _cleanup_cap(true);
        _join_retired_grabbers();
    });
    is_connected_ = false;
    if (camera_.id)
        emit connection_status_changed(*camera_.id, false, QString::fromStdString("Stream stopped: " + *failure));
}

void StreamWorker::_run_loop()
{
    try {
        pipeline_->set_face_engine(build_face_engine(db_, log_prefix()));
    } catch (const std::exception& error) {
        log_line("StreamWorker", log_prefix() + "face analysis off, engine not built: " + error.what());
    }
    record_fps_ = std::max(1, fps_target_.load());
    const auto pace = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / record_fps_));

    if (_init_source()) {
        is_connected_ = true;
        if (camera_.id)
            emit connection_status_changed(*camera_.id, true, QStringLiteral("Connected & Streaming"));
    } else if (!stop_requested_.load()) {
        const std::string error = last_error_msg();
        const std::string message = error.empty() ? "Initial connection failed" : error;
        if (camera_.id)
            emit connection_status_changed(*camera_.id, false, QString::fromStdString(message));
        _emit_no_signal(message);
    }

    std::uint64_t last_frame_id = 0;
    while (!stop_requested_.load()) {
        if (paused_.load()) {
            std::this_thread::sleep_for(kPausedSleep);
            continue;
        }
        if (!is_connected_.load()) {
            ++retry_count_;
            const std::string error = last_error_msg();
            _emit_no_signal(error.empty() ? "Connection broken" : error);
            if (!_sleep_unless_stopped(kReconnectWaitSteps, kReconnectStep))
                break;
            _cleanup_cap(false);
            if (!_init_source())
                continue;
            is_connected_ = true;
            consecutive_failures_ = 0;
            last_frame_id = 0;
            log_line("StreamWorker", log_prefix() + "Reconnected & Streaming");
            if (camera_.id)
                emit connection_status_changed(*camera_.id, true, QStringLiteral("Reconnected & Streaming"));
            continue;
        }

        const auto pass_start = SteadyClock::now();
        cv::Mat frame;
        QDateTime captured_at;
        std::string lost_message;
        const Take taken = _take_frame(frame, captured_at, lost_message, last_frame_id);
        if (taken == Take::Lost) {
            _go_offline(lost_message);
            continue;
        }
        const bool synthetic = classified_.kind == CameraSourceKind::Synthetic;
        if (taken == Take::Retry) {
            std::this_thread::sleep_for(synthetic ? kFailedReadSleep : kNoFrameYetSleep);
            continue;
        }

        ++frame_counter_;
        // A synthetic scene is drawn on demand, here: it is recorded as drawn.
        // Every other source is recorded by its grabber at the source's rate.
        if (synthetic)
            _record(frame, captured_at);
        feed_.submit(frame, captured_at);
        _show(frame);

        if (synthetic) {
            const auto left = pace - (SteadyClock::now() - pass_start);
            std::this_thread::sleep_for(std::max<SteadyClock::duration>(left, kShortestPassSleep));
        }
    }

    _cleanup_cap(true);
    _join_retired_grabbers();
    is_connected_ = false;
}

} // namespace qv
