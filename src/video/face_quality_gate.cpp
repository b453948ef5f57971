/*
 * Decides whether a face may count, in three steps: the limits are read from the settings, the
 * face is measured in its frame, and the two are compared into a verdict, which has a short label
 * for the screen. The functions share no state, and the verdict names just the first limit missed.
 */
#include "video/face_quality_gate.h"

#include "settings/setting_values.h"
#include "utils/image_convert.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>

namespace qv {

namespace {

// The face is scaled to this square before its sharpness is read, so a
// figure means the same for a near and a far face.
constexpr int kSharpnessSide = 64;

} // namespace

FaceQualityLimits read_face_quality_limits(SettingsSource& settings)
{
    FaceQualityLimits limits;
    limits.min_height_px = read_whole(settings, setting::kClockFaceMinHeightPx);
    limits.min_sharpness = read_number(settings, setting::kClockFaceMinSharpness);
    limits.min_score = read_number(settings, setting::kClockFaceMinScore);
    limits.max_yaw = read_whole(settings, setting::kClockFaceMaxYawDegrees);
    limits.max_pitch = read_whole(settings, setting::kClockFaceMaxPitchDegrees);
    return limits;
}

FaceQuality measure_face_quality(const cv::Mat& frame, const DetectedFace& face)
{
    FaceQuality quality;
    quality.height_px = face.bbox.height;
    quality.score = face.score;
    quality.yaw = face.yaw;
    quality.pitch = face.pitch;
    const cv::Rect inside = face.bbox & cv::Rect(0, 0, frame.cols, frame.rows);
    // Height, score and pose are already filled in here, so only sharpness stays 0.
    if (inside.area() <= 0 || frame.empty())
        return quality;
    const cv::Mat grey = as_grey(frame(inside));
    cv::Mat square;
    // Area averaging suits shrinking only; a 40x100 crop grows in width and is interpolated
    // linearly.
    const bool shrinking = inside.width >= kSharpnessSide && inside.height >= kSharpnessSide;
    cv::resize(grey, square, {kSharpnessSide, kSharpnessSide}, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::Mat laplacian;
    // A float result keeps the negative responses that an 8-bit one would clip to 0.
    cv::Laplacian(square, laplacian, CV_32F);
    cv::Scalar mean, deviation;
    cv::meanStdDev(laplacian, mean, deviation);
    quality.sharpness = deviation[0] * deviation[0];
    return quality;
}

FaceQualityVerdict judge_face_quality(const FaceQuality& quality, const FaceQualityLimits& limits)
{
    // The comparisons are strict: a height of exactly min_height_px passes, as does a yaw of -30
    // under a max_yaw of 30.
    if (quality.height_px < limits.min_height_px)
        return FaceQualityVerdict::TooSmall;
    if (std::abs(quality.yaw) > limits.max_yaw || std::abs(quality.pitch) > limits.max_pitch)
        return FaceQualityVerdict::Turned;
    if (quality.sharpness < limits.min_sharpness)
        return FaceQualityVerdict::Blurred;
    if (quality.score < limits.min_score)
        return FaceQualityVerdict::LowScore;
    return FaceQualityVerdict::Good;
}

std::string_view face_quality_label(FaceQualityVerdict verdict)
{
    switch (verdict) {
    case FaceQualityVerdict::TooSmall:
        return "too small";
    case FaceQualityVerdict::Turned:
        return "turned";
    case FaceQualityVerdict::Blurred:
    case FaceQualityVerdict::LowScore:
        return "blurred";
    case FaceQualityVerdict::Good:
        break;
    }
    // A good face has no label, so callers test for empty.
    return {};
}

} // namespace qv
