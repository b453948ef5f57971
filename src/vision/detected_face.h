#pragma once
// One face found in one frame: box and landmarks in full-frame pixels, the
// face vector, the matched identity and the head-pose / gaze judgement.
// Made by the face engine, read by the tracker and the overlays.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct DetectedFace {
    cv::Rect bbox;                        // clamped to the frame
    float score = 0.0f;                   // detector score
    std::vector<float> landmarks;         // the 15-value detection row in full-frame pixels; empty = none
    cv::Mat embedding;                    // 1 x 128 CV_32F face vector (not normalised); empty = none
    std::optional<std::int64_t> employee_id;
    std::string employee_name = "Unknown";
    int access_level = 1;
    float match_confidence = 0.0f;        // best cosine similarity
    int yaw = 0;                          // degrees
    int pitch = 0;                        // degrees
    std::string pose_label = "front";
    bool is_direct_gaze = false;
    bool is_gaze_known = false;           // false when the gaze could not be judged (not the same as "away")
    bool is_within_5m = true;
    float estimated_distance = 2.0f;      // metres, one decimal
};

} // namespace qv
