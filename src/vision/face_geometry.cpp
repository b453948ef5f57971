#include "vision/face_geometry.h"

#include <algorithm>
#include <cmath>

namespace qv {

WorkingSize working_size_for(cv::Size frame)
{
    if (frame.width <= kDetectorMaxWidth)
        return {frame, 1.0, 1.0};
    const int height = std::max(1, static_cast<int>(static_cast<long long>(frame.height) * kDetectorMaxWidth
                                                     / frame.width));
    return {cv::Size(kDetectorMaxWidth, height), static_cast<double>(frame.width) / kDetectorMaxWidth,
            static_cast<double>(frame.height) / height};
}

WorkingSize working_size_for_region(cv::Size region)
{
    const double area = std::max(1.0, static_cast<double>(region.area()));
    const double magnification = std::min(kRegionMaxMagnification, std::sqrt(kRegionMaxPixels / area));
    const cv::Size size(std::max(1, static_cast<int>(region.width * magnification)),
                        std::max(1, static_cast<int>(region.height * magnification)));
    return {size, static_cast<double>(region.width) / size.width, static_cast<double>(region.height) / size.height};
}

std::vector<float> rescale_detection_row(const float* row, int values, double scale_x, double scale_y)
{
    std::vector<float> out(row, row + values);
    // Positions 0..13 alternate x, y except the box size (2 = width, 3 = height),
    // which follows the same parity; the score (14) is left alone.
    for (int i = 0; i < std::min(values, 14); ++i)
        out[i] = static_cast<float>(out[i] * (i % 2 == 0 ? scale_x : scale_y));
    return out;
}

void shift_detection_row(std::vector<float>& row, cv::Point offset)
{
    for (std::size_t i = 0; i < std::min<std::size_t>(row.size(), 14); ++i)
        if (i != 2 && i != 3)
            row[i] += static_cast<float>(i % 2 == 0 ? offset.x : offset.y);
}

std::optional<cv::Rect> visible_face_box(const std::vector<float>& row, cv::Size frame)
{
    if (row.size() < 4)
        return std::nullopt;
    const double limit = 4.0 * std::max(frame.width, frame.height) + 1.0;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(row[i]) || std::abs(row[i]) > limit)
            return std::nullopt;
    const int x = static_cast<int>(row[0]);
    const int y = static_cast<int>(row[1]);
    const int right = std::min(frame.width, x + static_cast<int>(row[2]));
    const int bottom = std::min(frame.height, y + static_cast<int>(row[3]));
    // Intersect with the frame: a box cut at the left or top edge loses the
    // part outside, so the box never covers pixels beyond the face.
    const cv::Rect box(std::max(0, x), std::max(0, y), right - std::max(0, x), bottom - std::max(0, y));
    if (!is_reportable_face_size(box))
        return std::nullopt;
    return box;
}

float estimated_distance_m(int face_height, int frame_height)
{
    const double reference = std::max(10, face_height) * (720.0 / std::max(100, frame_height));
    return static_cast<float>(std::round(165.0 / std::max(1.0, reference) * 10.0) / 10.0);
}

bool is_phantom_detection(const float* row)
{
    // Measured on flat frames from 320 x 240 to 1920 x 1080, plain, noisy and
    // graded: every phantom box was at least 217 px high with an eye-to-mouth
    // span of 0.47..0.78 of its height. Real faces (fixtures scaled, rolled by
    // up to 40 degrees, stretched) span 0.21..0.45. Faces larger than the
    // detector's biggest box (about 390 px) also land above 0.7; their box
    // does not enclose them and they come in pairs, so they go too.
    const float box_height = row[3];
    if (!(box_height >= kPhantomMinBoxHeight))
        return false;
    const float eye_y = (row[5] + row[7]) / 2.0f;
    const float mouth_y = (row[11] + row[13]) / 2.0f;
    return (mouth_y - eye_y) / box_height >= kPhantomMinEyeMouthSpan;
}

int largest_face_row(const cv::Mat& rows)
{
    int chosen = -1;
    float largest = -1.0f;
    for (int r = 0; r < rows.rows; ++r) {
        const float* raw = rows.ptr<float>(r);
        if (is_phantom_detection(raw))
            continue;
        if (raw[2] * raw[3] > largest) {
            largest = raw[2] * raw[3];
            chosen = r;
        }
    }
    return chosen;
}

} // namespace qv
