#pragma once
// The learner studio's calibration of one person: the poses captured so far
// (face vector, thumbnail crop, capture time, in capture order; a later
// capture under the same key replaces the earlier one in place) and how they
// are stored on the employee's record. No widgets; called on the
// user-interface thread.

#include "database/db_manager.h"

#include <QDateTime>
#include <opencv2/core/mat.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct PoseTarget {
    const char* key;
    const char* title;
    const char* instruction;
};

// The checklist, in order. Any other head pose is captured as "ambient".
inline constexpr std::array<PoseTarget, 5> kPoseTargets{{
    {"front", "Frontal View (0° Center)", "Look straight at the camera"},
    {"left", "Left Profile (~35° Yaw)", "Turn your head slowly to the left"},
    {"right", "Right Profile (~35° Yaw)", "Turn your head slowly to the right"},
    {"tilt_up", "Tilt Up / Ambient (~15° Pitch)", "Tilt your head slightly upward"},
    {"tilt_down", "Tilt Down / Work View (~15° Pitch)", "Tilt your head slightly downward"},
}};
inline constexpr const char* kAmbientPose = "ambient";
inline constexpr int kPosesForFullCalibration = 5;
// Automatic capture takes only frames sharper than this (variance of the Laplacian).
inline constexpr double kAutoCaptureMinSharpness = 40.0;

// The capture key of a head-pose label: the label when it is a checklist
// target, else "ambient".
std::string capture_key_for_label(const std::string& label);

// Variance of the Laplacian of the frame in grey (64-bit floating point).
double laplacian_variance(const cv::Mat& frame);

// The face box widened by floor(0.25 w) left and right and floor(0.35 h)
// above and below, clamped to the frame; empty for a row without a box.
cv::Rect thumbnail_crop_box(const std::vector<float>& row, cv::Size frame);

struct CapturedPose {
    std::string key;
    cv::Mat vector; // 1 x 128 CV_32F
    cv::Mat crop;   // BGR
    QDateTime captured_at;
};

class PoseCalibration {
public:
    void record(CapturedPose pose);
    void clear() { poses_.clear(); }
    int count() const { return static_cast<int>(poses_.size()); }
    bool has(const std::string& key) const;
    const std::vector<CapturedPose>& poses() const { return poses_; }
    // The vectors in capture order, n x 128 floats in the stored encoding.
    Bytes composite_bytes() const;
    // The crop for a portrait: the "front" capture's, else the first one's.
    cv::Mat portrait_crop() const;

private:
    std::vector<CapturedPose> poses_;
};

struct CalibrationSaveResult {
    bool ok = false;
    std::string error;  // when !ok
    Employee employee;  // as stored
    int poses = 0;
};

// Stores the calibration on the employee: scanned_embeddings = the
// composite; embedding too unless the person has both a stored embedding
// and an existing photo file; without an existing photo file, the portrait
// crop is written as a JPEG (quality 95) into photos_dir under
// "{code}_calibrated_{seconds since the epoch}.jpg" (code sanitised, never
// overwriting a file) and becomes photo_path. A failed database write
// removes that new file again, so nothing is half-stored.
CalibrationSaveResult save_calibration(DatabaseManager& db, std::int64_t employee_id,
                                       const PoseCalibration& calibration, const std::filesystem::path& photos_dir);

// The line the studio shows for a person's stored vectors.
struct CalibrationBadge {
    std::string text;
    const char* color; // "#D97706" not calibrated, "#059669" calibrated, "#2563EB" single photo
};
CalibrationBadge calibration_badge(const std::optional<Employee>& employee);
CalibrationBadge calibrated_badge(int poses);

} // namespace qv
