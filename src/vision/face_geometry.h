#pragma once
// Geometry of one detection row: scaling from the detector's working image
// back to the frame, the clamped face box, the rough camera distance and the
// plausibility test that keeps detector phantoms out.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <optional>
#include <vector>

namespace qv {

inline constexpr int kDetectionRowValues = 15;
inline constexpr int kDetectorMaxWidth = 720;
// The smallest face reported: 36 px high. Its box is about 0.78 times as
// wide as high, so such a face is 28 px wide.
inline constexpr int kMinFaceSide = 36;
inline constexpr int kMinFaceWidth = 28;
inline bool is_reportable_face_size(const cv::Rect& box)
{
    return box.height >= kMinFaceSide && box.width >= kMinFaceWidth;
}

// The image the detector sees: the frame itself up to 720 px wide, otherwise
// a copy 720 px wide with height floor(H * 720 / W).
struct WorkingSize {
    cv::Size size;
    double scale_x = 1.0; // frame px per working px
    double scale_y = 1.0;
};
WorkingSize working_size_for(cv::Size frame);

// The image the detector sees for a region of a frame: the detector finds no
// face under about 45 px, so a small region is magnified (up to twice, which
// brings the smallest reported face, 36 px, to 72), and a large one shrunk,
// so that it never has more pixels than the whole frame's working image.
inline constexpr double kRegionMaxMagnification = 2.0;
inline constexpr double kRegionMaxPixels = 720.0 * 405.0;
WorkingSize working_size_for_region(cv::Size region);

// Every x value (box x, width, landmark x) times scale_x, every y value times scale_y.
std::vector<float> rescale_detection_row(const float* row, int values, double scale_x, double scale_y);

// Moves a full-frame row by `offset` (box corner and landmarks; sizes and
// score stay): from a region's pixels to the frame's.
void shift_detection_row(std::vector<float>& row, cv::Point offset);

// The part of the face box inside the frame; nothing when that part is not a
// reportable face (under 36 px high or 28 px wide) or the row has no usable box.
std::optional<cv::Rect> visible_face_box(const std::vector<float>& row, cv::Size frame);

// Metres, one decimal: 165 / (face height normalised to a 720-line frame).
float estimated_distance_m(int face_height, int frame_height);

// YuNet (2022mar) reports phantom faces (score up to 0.9) on flat, dark or
// featureless images: one of its largest boxes, usually hanging over the top
// edge, with landmarks spread over far more of the box than a face occupies.
// True for such a row (working-image coordinates, 15 values): a box at least
// 200 px high whose eye-to-mouth span is at least 0.46 of its height. A real
// face keeps that span near a third of its box.
inline constexpr float kPhantomMinBoxHeight = 200.0f;
inline constexpr float kPhantomMinEyeMouthSpan = 0.46f;
bool is_phantom_detection(const float* row);

// The row of the largest detection that is not a phantom (the first wins a
// tie); -1 when there is none.
int largest_face_row(const cv::Mat& rows);

} // namespace qv
