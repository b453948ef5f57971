/*
 * Cuts a face with its surroundings out of a frame and encodes it as a JPEG within a byte limit,
 * trying lower qualities first and then halving the picture.
 */
#include "video/face_picture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace qv {

namespace {

constexpr int kLargestSide = 256; // more says nothing more about who it was
constexpr int kSmallestSide = 32;
constexpr int kQualities[] = {85, 70, 55, 40};

} // namespace

std::vector<unsigned char> face_picture_jpeg(const cv::Mat& frame, const cv::Rect& face, std::size_t max_bytes)
{
    // A 100x80 box at (200,150) becomes 200x160 at (150,110).
    const cv::Rect around(face.x - face.width / 2, face.y - face.height / 2, face.width * 2, face.height * 2);
    const cv::Rect inside = around & cv::Rect(0, 0, frame.cols, frame.rows);
    if (frame.empty() || inside.area() <= 0)
        return {};
    cv::Mat picture = frame(inside);
    if (const int side = std::max(picture.cols, picture.rows); side > kLargestSide) {
        const double scale = static_cast<double>(kLargestSide) / side;
        cv::resize(picture, picture, {}, scale, scale, cv::INTER_AREA);
    }
    std::vector<unsigned char> bytes;
    for (;;) {
        for (const int quality : kQualities) {
            if (!cv::imencode(".jpg", picture, bytes, {cv::IMWRITE_JPEG_QUALITY, quality}))
                return {};
            if (bytes.size() <= max_bytes)
                return bytes;
        }
        // Halving stops before the longer side falls under 32, which bounds the loop: from 256 the
        // sizes are 256, 128, 64 and 32, at most 16 encodings.
        if (std::max(picture.cols, picture.rows) / 2 < kSmallestSide)
            return {};
        cv::resize(picture, picture, {}, 0.5, 0.5, cv::INTER_AREA);
    }
}

} // namespace qv
