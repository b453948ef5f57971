// The analysis half of a camera's worker loop: cached lists, detection and
// tracking, the per-track ledger step (zone, alerts, sightings, gaze
// clock-out) and the overlay copy.

#include "video/frame_pipeline.h"

#include "attendance/attendance_ledger.h"
#include "config/zone_type.h"
#include "database/db_manager.h"
#include "utils/log.h"
#include "storage/video_recorder.h"
#include "utils/clock.h"
#include "video/face_picture.h"
#include "video/motion_gate.h"
#include "video/pipeline_caches.h"
#include "video/pipeline_track_state.h"
#include "video/recent_face_checks.h"
#include "video/recognition_schedule.h"
#include "video/track_face_checks.h"
#include "video/tracking_overlays.h"
#include "vision/epoch_seconds.h"
#include "vision/face_engine.h"
#include "vision/zone_manager.h"

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace qv {

namespace {

constexpr double kClockInFlashSeconds = 4.0;
constexpr double kGazeCooldownSeconds = 60.0;
constexpr int kSightingSeconds = 1;
const std::string kDefaultZoneName = "General Corridor";
const std::string kDefaultZoneType(zone_type_text(ZoneType::General));

std::string camera_label(const Camera& camera)
{
    return camera.id ? std::to_string(*camera.id) : "'" + camera.name + "' (unsaved)";
}

std::string zone_key(const Zone& zone) { return zone.id ? "#" + std::to_string(*zone.id) : zone.name; }

// A track whose identity is still being voted on: its name ("Verifying X
// (NN%)") changes on every frame and its person is not known yet.
bool identity_pending(const Track& track) { return !track.current_employee_id && track.is_verifying; }

} // namespace

struct FramePipeline::State {
    State(Camera cam, DatabaseManager& database, std::unique_ptr<FaceEngine> face_engine)
        : camera(std::move(cam)), db(database), attendance_ledger(database), engine(std::move(face_engine)),
          zones(camera.id.value_or(0)), label(camera_label(camera)), gate(label),
          demonstration(is_camera_source_kind(camera.camera_type, CameraSourceKind::Synthetic))
    {
    }

    // The frame's faces for the tracker; `recognised` gets those that went through the recogniser.
    std::vector<DetectedFace> analyse_faces(const cv::Mat& frame, double now, std::vector<DetectedFace>& recognised);
    void process_tracks(int width, int height, bool ledger, std::uint64_t frame_generation,
                        std::vector<Alert>& alerts);
    void track_step(Track& track, int width, int height, bool ledger, std::vector<Alert>& alerts);
    void raise_zone_alert(const Track& track, const Zone& zone, double now, std::vector<Alert>& alerts);
    void sync_ledger_state(Track& track, EmployeeId employee_id);
    void gaze_clock_out(Track& track, EmployeeId employee_id, const FaceCheck* check);
    // The evidence of a clock event decided on this face of the current frame.
    ClockEvidence capture_evidence(const FaceCheck& check) const;

    const Camera camera;
    DatabaseManager& db;
    AttendanceLedger attendance_ledger;
    std::unique_ptr<FaceEngine> engine; // replaced only under step_mutex, by the worker thread
    MultiObjectTracker tracker;
    ZoneManager zones;
    PipelineCaches caches;
    RecognitionSchedule recognition;
    const std::string label;
    MotionGate gate;
    const bool demonstration; // a synthetic scene: never writes the ledger

    // Held for one track's step at a time, and by the attendance reset: a
    // reset therefore waits for at most one track's database calls, and no
    // sighting is written for a track after the reset that removed it.
    std::mutex step_mutex;
    std::uint64_t generation = 0; // bumped by every reset
    SightingLimiter sightings;
    AlertLimiter alert_limiter;
    GazeContinuity gaze_frames;
    // Committed during the current frame; handed over even when a later step fails.
    std::vector<AttendanceChange> attendance;
    std::uint64_t frame_index = 0; // frames processed; written by the worker thread only
    std::uint64_t recognitions = 0; // worker thread only
    TrackFaceChecks face_checks;    // guarded by step_mutex
    // The frame being processed and when it was taken (worker thread only).
    const cv::Mat* frame = nullptr;
    QDateTime frame_time;
    DetectionPlan plan;                        // where the last analysis looked
    std::vector<DetectedFace> unknown_shown;   // the faces without identity it left on screen
    std::weak_ptr<const NonBlockingVideoRecorder> recorder; // set before the worker starts
};

FramePipeline::FramePipeline(Camera camera, DatabaseManager& db, std::unique_ptr<FaceEngine> engine)
    : state_(std::make_unique<State>(std::move(camera), db, std::move(engine)))
{
    reload_zones();
}

FramePipeline::~FramePipeline() = default;

const Camera& FramePipeline::camera() const { return state_->camera; }

FaceEngine* FramePipeline::face_engine() { return state_->engine.get(); }

void FramePipeline::set_face_engine(std::unique_ptr<FaceEngine> engine)
{
    std::lock_guard lock(state_->step_mutex); // the attendance reset reads the engine under it
    state_->engine = std::move(engine);
}

std::uint64_t FramePipeline::recognitions() const { return state_->recognitions; }

void FramePipeline::set_recorder(std::weak_ptr<const NonBlockingVideoRecorder> recorder)
{
    state_->recorder = std::move(recorder);
}

void FramePipeline::set_motion_gated(bool gated) { state_->gate.set_enabled(gated); }

const MotionGate& FramePipeline::motion_gate() const { return state_->gate; }

std::vector<Zone> FramePipeline::zones() const
{
    return state_->zones.zones();
}

void FramePipeline::reload_zones()
{
    if (state_->camera.id)
        state_->zones.reload(state_->db); // logs its own failures and keeps the zones in effect
}

void FramePipeline::reset_tracks()
{
    std::lock_guard lock(state_->step_mutex);
    ++state_->generation;
    state_->tracker.reset();
    state_->sightings.clear();
    state_->alert_limiter.clear();
    state_->gaze_frames.clear();
    state_->face_checks.clear();
    if (state_->engine)
        state_->engine->clear_verification_cache();
    state_->caches.invalidate();
    state_->gate.request_whole_pass();
}

PipelineResult FramePipeline::process(const cv::Mat& frame, bool analyse, bool draw, const QDateTime& captured_at)
{
    State& s = *state_;
    PipelineResult result;
    s.attendance.clear();
    try {
        if (frame.empty()) {
            result.tracks = s.tracker.tracks();
            return result;
        }
        ++s.frame_index;
        s.frame = &frame;
        s.frame_time = captured_at.isValid() ? captured_at : now();
        std::uint64_t frame_generation = 0;
        {
            std::lock_guard lock(s.step_mutex);
            frame_generation = s.generation;
        }
        s.caches.refresh_if_due(s.db, epoch_seconds(), s.label);

        std::vector<DetectedFace> unknown_faces;
        const bool analysed = analyse && s.engine;
        try {
            if (analysed) {
                const double now = epoch_seconds();
                std::vector<DetectedFace> recognised;
                const std::vector<DetectedFace> faces = s.analyse_faces(frame, now, recognised);
                const std::vector<Track> after = s.tracker.update(faces);
                s.recognition.note_recognised(recognised, after, now);
                unknown_faces = s.tracker.unknown_faces();
                for (DetectedFace& face : faces_still_in_place(s.plan, s.unknown_shown, unknown_faces))
                    unknown_faces.push_back(std::move(face));
                s.unknown_shown = unknown_faces;
                std::lock_guard lock(s.step_mutex);
                s.face_checks.note_frame(frame, faces, after, s.caches.quality_limits());
                // The settings page shows the last measured faces beside the limits.
                for (const auto& [track_id, check] : s.face_checks.checks())
                    RecentFaceChecks::shared().add(
                        {s.camera.id.value_or(0), s.frame_time, check.quality, check.verdict});
            } else {
                s.tracker.predict_only();
                s.unknown_shown.clear();
                std::lock_guard lock(s.step_mutex);
                s.face_checks.note_no_faces();
            }
        } catch (const std::exception& error) {
            log_line("StreamWorker", "Error during frame analysis on camera " + s.label + ": " + error.what());
            if (draw)
                result.annotated = frame.clone();
            result.tracks = s.tracker.tracks();
            return result;
        }

        s.process_tracks(frame.cols, frame.rows, analysed, frame_generation, result.alerts);

        result.tracks = s.tracker.tracks();
        {
            // A face below the quality gate shows why instead of a name.
            std::lock_guard lock(s.step_mutex);
            for (Track& track : result.tracks)
                if (const std::string_view label = s.face_checks.label_of(track.track_id); !label.empty())
                    track.current_name = std::string(label);
        }
        result.overlays = std::make_shared<const overlay::OverlayScene>(overlay::make_overlay_scene(
            result.tracks, std::move(unknown_faces), s.caches.today(), s.caches.gaze_target()));
        if (draw) {
            result.annotated = frame.clone();
            try {
                overlay::draw_overlay_scene(result.annotated, *result.overlays);
            } catch (const std::exception& error) {
                log_line("StreamWorker", "Error drawing overlays on camera " + s.label + ": " + error.what());
                result.annotated = frame.clone();
            }
        }
    } catch (const std::exception& error) {
        log_line("StreamWorker", "Error processing frame on camera " + s.label + ": " + error.what());
        result = PipelineResult{};
        try {
            result.annotated = frame.clone();
        } catch (...) {
        }
    } catch (...) {
        log_line("StreamWorker", "Unknown error processing frame on camera " + s.label);
        result = PipelineResult{};
    }
    s.frame = nullptr;
    result.attendance = std::exchange(s.attendance, {});
    return result;
}

std::vector<DetectedFace> FramePipeline::State::analyse_faces(const cv::Mat& frame, double now,
                                                             std::vector<DetectedFace>& recognised)
{
    const std::vector<Track> before = tracker.tracks();
    plan = gate.plan(frame, before, now);
    std::vector<DetectedFace> faces =
        plan.whole_picture ? engine->detect_faces(frame) : engine->detect_faces_in(frame, plan.regions);
    recognition.set_recheck_seconds(caches.recheck_seconds());
    const std::vector<bool> recognise = recognition.carry_identities(faces, before, now);
    std::vector<DetectedFace> kept;
    kept.reserve(faces.size());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        if (!recognise[f]) {
            kept.push_back(std::move(faces[f]));
            continue;
        }
        ++recognitions;
        if (engine->recognize(frame, faces[f], caches.gallery(), caches.candidates())) {
            recognised.push_back(faces[f]);
            kept.push_back(std::move(faces[f]));
        }
    }
    return kept;
}

void FramePipeline::State::process_tracks(int width, int height, bool ledger, std::uint64_t frame_generation,
                                          std::vector<Alert>& alerts)
{
    for (const Track& snapshot : tracker.tracks()) {
        std::lock_guard lock(step_mutex);
        if (generation != frame_generation)
            return; // the tracks were reset during this frame
        try {
            tracker.modify_track(snapshot.track_id,
                                 [&](Track& track) { track_step(track, width, height, ledger, alerts); });
        } catch (const std::exception& error) {
            log_line("StreamWorker", "Error processing track " + std::to_string(snapshot.track_id) + " on camera " +
                                         label + ": " + error.what());
        }
    }
}

// Runs under the tracker's lock (modify_track) and the step lock; must not
// call back into the tracker.
void FramePipeline::State::track_step(Track& track, int width, int height, bool ledger, std::vector<Alert>& alerts)
{
    const auto zone = zones.find_zone_for_point(track.foot_point, width, height);
    const std::string& zone_name = zone ? zone->name : kDefaultZoneName;
    const std::string& zone_type = zone ? zone->zone_type : kDefaultZoneType;
    track.update_zone(zone_name, zone_type);

    // A frame without analysis only carries the tracks forward by prediction:
    // nobody was seen, so nothing is written.
    if (!ledger)
        return;

    const double now = epoch_seconds();
    if (zone)
        raise_zone_alert(track, *zone, now, alerts);

    // Synthetic scenes are demonstrations: their alerts show on the live view,
    // but they never write anyone's day (no sighting, no clock-out).
    if (!track.current_employee_id || demonstration)
        return;
    const EmployeeId employee_id = *track.current_employee_id;
    sync_ledger_state(track, employee_id);

    // Only a face that passes the quality gate on this frame may clock the
    // person in or out; any sighting still keeps an open day running.
    const FaceCheck* check = face_checks.check_of(track.track_id);
    if (check && check->counts())
        face_checks.mark_passed(track.track_id);
    const FaceCheck* counting = check && check->counts() ? check : nullptr;

    if (sightings.take(track.track_id, now)) {
        const EvidenceSource evidence = [&] { return capture_evidence(*counting); };
        if (attendance_ledger.record_camera_sighting(employee_id, frame_time,
                                                     {camera.name, zone_name, zone_type, kSightingSeconds},
                                                     counting ? &evidence : nullptr)) {
            attendance.push_back({AttendanceChangeKind::ClockedIn, employee_id});
            track.is_clocked_out = false;
            track.clockin_flash_until = now + kClockInFlashSeconds;
        }
    }

    if (!track.is_clocked_out)
        gaze_clock_out(track, employee_id, check);
}

void FramePipeline::State::raise_zone_alert(const Track& track, const Zone& zone, double now,
                                            std::vector<Alert>& alerts)
{
    if (identity_pending(track))
        return;
    const std::string key = zone_key(zone);
    if (!alert_limiter.allows(track.track_id, key, now))
        return;
    auto alert = zones.check_zone_security(zone, track.current_name, track.current_employee_id,
                                           track.current_access_level, camera.name);
    if (!alert)
        return;
    db.add_alert(*alert);
    alert_limiter.note(track.track_id, key, now);
    alerts.push_back(std::move(*alert));
}

void FramePipeline::State::sync_ledger_state(Track& track, EmployeeId employee_id)
{
    if (attendance_ledger.is_clocked_out_at(employee_id, frame_time)) {
        track.is_clocked_out = true;
    } else if (track.is_clocked_out) {
        // The ledger was corrected or reset: the person is open again.
        track.is_clocked_out = false;
        track.checkout_cooldown_until = 0.0;
        track.continuous_gaze_seconds = 0.0;
        track.gaze_start_time.reset();
    }
}

void FramePipeline::State::gaze_clock_out(Track& track, EmployeeId employee_id, const FaceCheck* check)
{
    // A run interrupted by frames that did not judge this track's gaze (a
    // hidden camera, a failed step) is over: the tracker would otherwise count
    // the unseen time as gaze and clock the person out at once.
    if (!gaze_frames.judged(track.track_id, frame_index)) {
        track.gaze_start_time.reset();
        track.continuous_gaze_seconds = 0.0;
    }
    // A face below the quality gate says nothing about the gaze: the run ends.
    const bool below_gate = check && !check->counts();
    const double gaze = track.update_gaze(track.is_gaze_known && !below_gate
                                              ? std::optional<bool>(track.is_direct_gaze)
                                              : std::nullopt,
                                          track.is_within_5m);
    // Only a running direct-gaze run clocks out: a target of 0 (or less) must
    // not clock out everybody who merely stands in view. The clock-out waits
    // for a frame that shows the face.
    if (!check || !track.gaze_start_time || gaze + kTimeSlack < caches.gaze_target())
        return;
    try {
        const auto [ok, message] = attendance_ledger.clock_out(
            employee_id, frame_time, [&] { return capture_evidence(*check); }, camera.name);
        if (!ok)
            throw std::runtime_error(message);
        attendance.push_back({AttendanceChangeKind::ClockedOut, employee_id});
        track.trigger_checkout_cooldown(kGazeCooldownSeconds);
    } catch (const std::exception& error) {
        log_line("StreamWorker", std::string("Error during the clock-out: ") + error.what());
    }
}

ClockEvidence FramePipeline::State::capture_evidence(const FaceCheck& check) const
{
    ClockEvidence evidence;
    evidence.camera_id = camera.id;
    evidence.figures = {check.face.match_confidence, check.quality.height_px, check.quality.sharpness,
                        check.quality.score,         check.quality.yaw,       check.quality.pitch};
    try {
        if (frame)
            evidence.picture_jpeg = face_picture_jpeg(*frame, check.face.bbox);
    } catch (const std::exception& error) {
        log_line("StreamWorker", "Face picture failed on camera " + label + ": " + error.what());
    }
    if (const auto recording = recorder.lock())
        if (const auto place = recording->place_of(frame_time))
            evidence.footage = FootageReference{place->chunk.string(), place->offset_ms};
    return evidence;
}

} // namespace qv
