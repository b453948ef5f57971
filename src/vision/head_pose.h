#pragma once
// Head pose and direct-gaze judgement from the five landmarks of a detection
// row (coordinates in full-frame pixels). Stateless; callable from any thread.
//
// Row layout (15 values): box x, y, w, h; right eye x, y; left eye x, y;
// nose x, y; right mouth corner x, y; left mouth corner x, y; score.
// "Right"/"left" are the subject's, so the right eye has the smaller image x
// when the face looks at the camera.

#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

namespace qv {

struct FacePose {
    int yaw = 0;   // degrees; positive when the nose sits towards the left eye
    int pitch = 0; // degrees; positive when the head tilts down
    std::string label = "front"; // "front", "left", "right", "tilt_up", "tilt_down", "ambient"

    bool operator==(const FacePose&) const = default;
};

// Yaw, pitch and a coarse label. Rows with fewer than 14 values or with
// non-finite landmarks give the neutral pose (0, 0, "front").
FacePose estimate_face_pose(const std::vector<float>& row);

enum class PupilFixation {
    Centred,   // both pupils sit in the horizontal middle of their eye windows
    OffCentre, // at least one does not
    Unknown,   // nothing to judge: no frame, too few or non-finite landmarks, or the analysis failed
};

// Where the pupils sit. Eyes closer than 10 px are too small to judge and
// count as centred; so does any eye whose window, cut by the frame edge, is
// narrower than 6 px or lower than 4 px. Accepts 8-bit BGR, BGRA or
// single-channel frames.
PupilFixation judge_pupil_fixation(const cv::Mat& frame, const std::vector<float>& row);

// True only when the pupils are known to be centred.
bool check_pupil_lens_fixation(const cv::Mat& frame, const std::vector<float>& row);

// The face is square to the camera: |yaw| <= 14, |pitch| <= 12, eye-line roll
// <= 0.14 and nose symmetry error <= 0.16 (both relative to the eye distance).
bool is_square_to_camera(const std::vector<float>& row, int yaw, int pitch);

} // namespace qv
