#pragma once
// The quality gate in front of every clock-in and clock-out: a face counts
// only when it is large enough in the camera's own pixels, sharp, found with
// a confident detector score and turned towards the camera. Faces below it
// still track and show on the live view, labelled with the reason instead of
// a name. Stateless; callable from any thread.

#include "vision/detected_face.h"

#include <opencv2/core/mat.hpp>

#include <string_view>

namespace qv {

class SettingsSource;

// What the gate measured on one face.
struct FaceQuality {
    int height_px = 0;     // box height in the frame's own pixels
    double sharpness = 0.0; // variance of the Laplacian of the grey face scaled to a fixed size
    double score = 0.0;    // detector score
    int yaw = 0;           // degrees
    int pitch = 0;         // degrees
};

enum class FaceQualityVerdict { Good, TooSmall, Turned, Blurred, LowScore };

struct FaceQualityLimits {
    int min_height_px = 0;
    double min_sharpness = 0.0;
    double min_score = 0.0;
    int max_yaw = 90;
    int max_pitch = 90;
};

// The limits in the settings (defaults where a value does not read).
FaceQualityLimits read_face_quality_limits(SettingsSource& settings);

// Measures the face in the frame; a box cut by the frame edge is measured on
// the part inside. An empty crop reads as sharpness 0.
FaceQuality measure_face_quality(const cv::Mat& frame, const DetectedFace& face);

// The first limit the face misses, size first (the other figures mean little
// on a tiny face), then pose, sharpness and score.
FaceQualityVerdict judge_face_quality(const FaceQuality& quality, const FaceQualityLimits& limits);

// What the live view shows instead of a name: "too small", "turned",
// "blurred"; empty for a good face. A low detector score reads "blurred": an
// unclear face to whoever watches.
std::string_view face_quality_label(FaceQualityVerdict verdict);

} // namespace qv
