/*
 * Estimates head pose from the geometry of five landmarks and judges gaze from the dark pixels
 * around each eye. The public functions first pass the row through read_landmarks, directly or
 * through another, so short or non-finite rows end in a fixed result. Distances are divided by eye
 * distance or face height, which makes the limits independent of face size. is_square_to_camera
 * trusts the yaw and pitch it is given, so they should come from estimate_face_pose on the same
 * row.
 */
#include "vision/head_pose.h"

#include "utils/image_convert.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {
namespace {

constexpr std::size_t kLandmarkValues = 14; // positions 4..13 are read

struct Landmarks {
    double right_eye_x, right_eye_y, left_eye_x, left_eye_y, nose_x, nose_y;
    double right_mouth_x, right_mouth_y, left_mouth_x, left_mouth_y;
};

bool read_landmarks(const std::vector<float>& row, Landmarks& out)
{
    if (row.size() < kLandmarkValues)
        return false;
    // The box and the score are not checked, since nothing here uses them. On failure the output
    // is left untouched.
    for (std::size_t i = 4; i < kLandmarkValues; ++i)
        if (!std::isfinite(row[i]))
            return false;
    out = {row[4], row[5], row[6], row[7], row[8], row[9], row[10], row[11], row[12], row[13]};
    return true;
}

// Truncation toward zero, refusing values no int can hold.
bool truncate_to_int(double value, int& out)
{
    if (!std::isfinite(value) || std::abs(value) > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(value);
    return true;
}

// The order of the tests decides mixed poses: yaw wins over pitch, so yaw 20 with pitch 30 is a
// side label. Yaw 15 or 16 is neither front nor side, giving "ambient" unless the pitch passes 14.
std::string pose_label(int yaw, int pitch, const Landmarks& p)
{
    // When the eyes appear in swapped order, the side labels swap too: yaw 20 is "right" in the
    // usual order and "left" otherwise.
    const bool eyes_in_image_order = p.left_eye_x > p.right_eye_x;
    if (std::abs(yaw) <= 14 && std::abs(pitch) <= 14)
        return "front";
    if (yaw > 16)
        return eyes_in_image_order ? "right" : "left";
    if (yaw < -16)
        return eyes_in_image_order ? "left" : "right";
    if (pitch > 14)
        return "tilt_down";
    if (pitch < -14)
        return "tilt_up";
    return "ambient";
}

struct EyeWindowSize {
    int half_width;
    int half_height;
};

// Judges one eye; any doubt counts as centred so that a bad crop never blocks
// the clock-out on its own (the pose limits still apply).
bool pupil_centred(const cv::Mat& grey, double eye_x, double eye_y, EyeWindowSize size)
{
    // Clamp while still in floating point so far-away landmarks cannot overflow an int.
    const auto edge = [](double value, int limit) {
        return static_cast<int>(std::clamp(std::floor(value), 0.0, static_cast<double>(limit)));
    };
    const int x0 = edge(eye_x - size.half_width, grey.cols);
    const int x1 = edge(eye_x + size.half_width, grey.cols);
    const int y0 = edge(eye_y - size.half_height, grey.rows);
    const int y1 = edge(eye_y + size.half_height, grey.rows);
    const int width = x1 - x0;
    const int height = y1 - y0;
    // An eye outside the frame clamps to a window of zero width or height and leaves here, before
    // the crop and the division by width.
    if (width < 6 || height < 4)
        return true;

    cv::Mat window;
    cv::GaussianBlur(grey(cv::Rect(x0, y0, width, height)), window, cv::Size(3, 3), 0);
    double minimum = 0.0;
    cv::minMaxLoc(window, &minimum);
    // The cut lies 35% of the way from the darkest pixel to the mean, so it follows the lighting.
    // A minimum of 20 and a mean of 100 give 48.
    const double threshold = minimum + (cv::mean(window)[0] - minimum) * 0.35;

    cv::Mat dark;
    cv::compare(window, std::floor(threshold), dark, cv::CMP_LE); // integer pixels: <= t is <= floor(t)
    // In binary mode each dark pixel weighs 1, so m00 is their count and m10 / m00 their average
    // column.
    const cv::Moments moments = cv::moments(dark, true);
    if (moments.m00 <= 0.0)
        return true;
    const double centre_x = moments.m10 / moments.m00;
    // Only the sideways offset counts. In a window 20 wide, a centre at 13 gives 0.15 and passes;
    // 14 gives 0.2 and does not.
    const double offset_ratio = std::abs(centre_x - width / 2.0) / width;
    return offset_ratio <= 0.18;
}

} // namespace

FacePose estimate_face_pose(const std::vector<float>& row)
{
    Landmarks p{};
    if (!read_landmarks(row, p))
        return {};
    const double eye_mid_x = (p.right_eye_x + p.left_eye_x) / 2.0;
    // The floor of one pixel avoids a division by zero when both eyes share the same x.
    const double eye_distance = std::max(1.0, std::abs(p.left_eye_x - p.right_eye_x));
    const double yaw_ratio = (p.nose_x - eye_mid_x) / eye_distance;

    const double eye_mid_y = (p.right_eye_y + p.left_eye_y) / 2.0;
    const double mouth_mid_y = (p.right_mouth_y + p.left_mouth_y) / 2.0;
    const double face_height = std::max(1.0, std::abs(mouth_mid_y - eye_mid_y));
    const double pitch_ratio = (p.nose_y - eye_mid_y) / face_height;

    FacePose pose;
    // Eyes at x 100 and 140 with the nose at 130 give 0.25 * 90 = 22.5, so yaw 22. A nose 0.6 of
    // the way from eyes to mouth is pitch 0; at 0.8 it is 18. Values too large for an int give the
    // neutral pose.
    if (!truncate_to_int(yaw_ratio * 90.0, pose.yaw) || !truncate_to_int((pitch_ratio - 0.6) * 90.0, pose.pitch))
        return {};
    pose.label = pose_label(pose.yaw, pose.pitch, p);
    return pose;
}

PupilFixation judge_pupil_fixation(const cv::Mat& frame, const std::vector<float>& row)
{
    Landmarks p{};
    if (frame.empty() || !read_landmarks(row, p))
        return PupilFixation::Unknown;
    const double eye_distance = std::abs(p.left_eye_x - p.right_eye_x);
    if (eye_distance < 10.0)
        return PupilFixation::Centred;

    try {
        const cv::Mat grey = as_grey(frame);
        // Windows larger than the frame clamp to the frame anyway.
        const double limit = std::max(grey.cols, grey.rows);
        // Eyes 100 px apart give half sizes 22 and 16, a window of 44 by 32. At 10 px the minimums
        // of 4 and 3 apply, so an uncut window stays above the 6 by 4 limit in pupil_centred.
        // Capping before the cast keeps huge distances within int.
        const EyeWindowSize size{std::max(4, static_cast<int>(std::min(std::floor(0.22 * eye_distance), limit))),
                                 std::max(3, static_cast<int>(std::min(std::floor(0.16 * eye_distance), limit)))};
        return pupil_centred(grey, p.right_eye_x, p.right_eye_y, size)
                && pupil_centred(grey, p.left_eye_x, p.left_eye_y, size)
            ? PupilFixation::Centred
            : PupilFixation::OffCentre;
    } catch (const cv::Exception&) {
        return PupilFixation::Unknown;
    }
}

bool check_pupil_lens_fixation(const cv::Mat& frame, const std::vector<float>& row)
{
    // Unknown counts as not fixed, so a missing frame or failed analysis does not pass as a direct
    // gaze.
    return judge_pupil_fixation(frame, row) == PupilFixation::Centred;
}

bool is_square_to_camera(const std::vector<float>& row, int yaw, int pitch)
{
    Landmarks p{};
    if (!read_landmarks(row, p))
        return false;
    const double eye_distance = std::max(1.0, std::abs(p.left_eye_x - p.right_eye_x));
    // With eyes 40 px apart, a height difference of 5 px gives 0.125 and passes; 6 px gives 0.15
    // and fails.
    const double roll = std::abs(p.left_eye_y - p.right_eye_y) / eye_distance;
    // Compares the nose's distance to each eye. With eyes at 100 and 140, a nose at 123 gives |23
    // - 17| / 40 = 0.15 and passes, one at 124 gives 0.2 and fails.
    const double symmetry_error
        = std::abs(std::abs(p.nose_x - p.right_eye_x) - std::abs(p.left_eye_x - p.nose_x)) / eye_distance;
    // The pitch limit is tighter than the 14 used for the label, so a "front" face can still fail
    // here.
    return std::abs(yaw) <= 14 && std::abs(pitch) <= 12 && roll <= 0.14 && symmetry_error <= 0.16;
}

} // namespace qv
