#pragma once
// Where one camera's detector looks on an analysed frame. Only where the
// picture moved or a track lives can the answer change, so the detector runs
// on those regions (padded, merged, at the camera's own resolution) and on
// nothing when the scene is still and empty. The whole picture is still
// searched every few seconds, so a person standing still since before the
// background took them in is found; and whenever the regions cover most of
// the picture.
//
// A picture that keeps changing all over (lights flickering, noise, a shaking
// camera) would otherwise ask for the whole picture on every frame: after a
// few seconds of that its motion is ignored, once logged, until it settles;
// live tracks and the periodic pass carry on.
//
// Owned and used by one camera's worker thread; request_whole_pass() may come
// from any thread.

#include "video/motion_picture.h"
#include "vision/detected_face.h"
#include "vision/tracker.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct DetectionPlan {
    bool whole_picture = false;
    std::vector<cv::Rect> regions; // frame pixels; used when !whole_picture
    bool runs_detector() const { return whole_picture || !regions.empty(); }
    // Whether the detector looked at any part of `box`.
    bool looks_at(const cv::Rect& box) const;
};

// The faces of the previous analysis that this plan did not look at and that
// no face it found overlaps: nothing moved there, so they are still there.
// Faces without a track (unregistered ones) keep their box on screen this
// way while the scene is still.
std::vector<DetectedFace> faces_still_in_place(const DetectionPlan& plan, const std::vector<DetectedFace>& previous,
                                               const std::vector<DetectedFace>& found);

class MotionGate {
public:
    static constexpr double kWholePassSeconds = 3.0;
    // Regions covering at least this share of the picture become the whole picture.
    static constexpr double kMostOfPicture = 0.5;
    // Motion over most of the picture for this long is flicker, noise or shake.
    static constexpr double kFlickerSeconds = 4.0;
    // Flicker ends after this long without motion over most of the picture.
    static constexpr double kSettleSeconds = 1.0;

    explicit MotionGate(std::string camera_label) : label_(std::move(camera_label)) {}

    // The plan for the next analysed frame, with the tracker's current tracks.
    DetectionPlan plan(const cv::Mat& frame, const std::vector<Track>& tracks, double now);
    // Off: every analysed frame searches the whole picture (as before motion
    // gating; used to compare outcomes).
    void set_enabled(bool enabled) { enabled_ = enabled; }
    // The next plan searches the whole picture: the tracks were forgotten,
    // and a person standing still is no motion. Safe from any thread.
    void request_whole_pass() { whole_pass_requested_ = true; }

    bool flickering() const { return flickering_; }
    // The last plan found the picture moving (flicker aside); true while the
    // gate is off, since nothing then says the scene is still.
    bool moved() const { return moved_; }
    std::uint64_t whole_passes() const { return whole_passes_; }
    std::uint64_t region_passes() const { return region_passes_; }
    std::uint64_t skipped_frames() const { return skipped_frames_; }

private:
    std::vector<cv::Rect> moving_regions(const cv::Mat& frame, double now);
    DetectionPlan counted(DetectionPlan plan);

    const std::string label_;
    MotionPicture motion_;
    bool enabled_ = true;
    std::atomic<bool> whole_pass_requested_{false};
    double last_whole_pass_ = -1e300;
    double busy_since_ = -1.0;  // when motion began covering most of the picture; < 0 while settled
    double quiet_since_ = -1.0; // when it last stopped doing so; < 0 while it does
    bool flickering_ = false;
    bool moved_ = true;
    bool flicker_logged_ = false;
    std::uint64_t whole_passes_ = 0;
    std::uint64_t region_passes_ = 0;
    std::uint64_t skipped_frames_ = 0;
};

} // namespace qv
