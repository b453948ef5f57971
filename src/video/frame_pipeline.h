#pragma once
// FramePipeline: the analysis half of one camera's worker loop. The stream
// worker captures a frame, hands it to the recorder and to the analysis pool,
// whose thread calls process(); the pipeline refreshes its cached lists, runs
// detection and, for faces no locked track vouches for, recognition (or
// prediction only), places every track in a zone, writes sightings, gaze
// clock-outs and zone alerts to the ledger, and leaves the overlays for the
// frames shown next (drawn on a copy of this frame when asked).
//
// reset_tracks() and reload_zones() may be called from the user-interface
// thread while the worker runs.

#include "database/attendance_change.h"
#include "database/models.h"
#include "video/tracking_overlays.h"
#include "vision/tracker.h"

#include <QDateTime>
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class DatabaseManager;
class FaceEngine;
class MotionGate;
class NonBlockingVideoRecorder;

struct PipelineResult {
    cv::Mat annotated;              // a fresh copy of the frame with the overlays
    std::shared_ptr<const overlay::OverlayScene> overlays; // what to paint on the frames shown next
    std::vector<Track> tracks;      // the tracks after this frame, in creation order
    std::vector<Alert> alerts;      // zone alerts stored during this frame
    std::vector<AttendanceChange> attendance; // clock-ins and clock-outs committed during this frame
};

class FramePipeline {
public:
    // camera: the stored camera (its id may be absent for an unsaved camera);
    // engine: this worker's own face engine (may be null: no analysis).
    FramePipeline(Camera camera, DatabaseManager& db, std::unique_ptr<FaceEngine> engine);
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // One captured frame. analyse = false only predicts the tracks; draw = false
    // leaves `annotated` empty (a frame nobody will see needs no copy and no
    // overlays). captured_at places the frame in the recorded footage (the
    // evidence of a clock event points there); left invalid, it is now. A
    // failure inside costs this frame only: it is logged and the frame comes
    // back without overlays. Never throws.
    PipelineResult process(const cv::Mat& frame, bool analyse, bool draw = true, const QDateTime& captured_at = {});

    // Empties the tracks (and the engine's verification cache): the attendance reset.
    void reset_tracks();
    // Reads the camera's zones again from the database.
    void reload_zones();

    const Camera& camera() const;
    FaceEngine* face_engine();
    // Installs the engine once its models are loaded. Call it from the thread
    // that runs process(); until then frames are only predicted.
    void set_face_engine(std::unique_ptr<FaceEngine> engine);
    // The zones in effect (a copy; safe from any thread).
    std::vector<Zone> zones() const;
    // Faces put through the recogniser so far (a face whose locked track
    // vouches for it is not). Read it from the thread that runs process().
    std::uint64_t recognitions() const;
    // Off: the detector searches the whole picture on every analysed frame,
    // moving or not. Call it from the thread that runs process().
    void set_motion_gated(bool gated);
    // The camera's recorder: a clock event's evidence names the chunk and
    // media time of its frame. Call it before the worker thread starts.
    void set_recorder(std::weak_ptr<const NonBlockingVideoRecorder> recorder);
    // Where the detector has looked so far; same thread as process().
    const MotionGate& motion_gate() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qv
