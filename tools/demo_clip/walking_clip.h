#pragma once
// A looping clip of one person walking past a camera: a face photo on a
// plain body crossing a backdrop of uneven panels, left to right, once per
// loop. The build makes the demonstration camera's clip with it and the
// tests make theirs the same way. The panels are uneven so that a crop of
// any frame fits only where it was cut: a test can tell which frame a face
// picture came from. Header-only, OpenCV only.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <filesystem>

namespace qv::demo {

struct WalkingClipLayout {
    cv::Size frame_size{640, 480};
    double fps = 10.0;
    int frames = 40;          // one crossing: 4 s at 10 fps
    int photo_height = 150;   // the photo's height in the picture
    int photo_top = 60;
};

// Vertical panels of uneven width and shade over a darker floor band; the
// same picture every time (fixed seed).
inline cv::Mat walking_backdrop(cv::Size size)
{
    cv::Mat backdrop(size, CV_8UC3);
    cv::RNG rng(2026);
    for (int x = 0; x < size.width;) {
        const int width = rng.uniform(17, 62);
        const int shade = rng.uniform(95, 175);
        cv::rectangle(backdrop, cv::Rect(x, 0, width, size.height), cv::Scalar(shade, shade + 4, shade - 6),
                      cv::FILLED);
        x += width;
    }
    const int floor_top = size.height * 4 / 5;
    cv::Mat floor = backdrop(cv::Rect(0, floor_top, size.width, size.height - floor_top));
    floor *= 0.55;
    cv::putText(backdrop, "QUORVANTEL DEMONSTRATION CLIP", {12, 26}, cv::FONT_HERSHEY_SIMPLEX, 0.5,
                cv::Scalar(235, 235, 235), 1, cv::LINE_AA);
    return backdrop;
}

// The photo scaled to the layout's height.
inline cv::Mat fitted_photo(const cv::Mat& photo, const WalkingClipLayout& layout)
{
    cv::Mat fitted;
    const double scale = static_cast<double>(layout.photo_height) / photo.rows;
    cv::resize(photo, fitted, cv::Size(), scale, scale, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return fitted;
}

// Top-left corner of the photo in frame i: an even walk from the left margin
// to the right one over the loop.
inline cv::Point photo_position(const WalkingClipLayout& layout, cv::Size photo, int i)
{
    constexpr int kMargin = 30;
    const int travel = std::max(0, layout.frame_size.width - photo.width - 2 * kMargin);
    const int x = kMargin + (layout.frames > 1 ? travel * i / (layout.frames - 1) : 0);
    return {x, layout.photo_top};
}

inline cv::Mat walking_frame(const cv::Mat& backdrop, const cv::Mat& photo, cv::Point at)
{
    cv::Mat frame = backdrop.clone();
    // Shoulders and body under the photo, so a tight face crop reads as a person.
    const int body_top = at.y + photo.rows;
    const cv::Rect body(at.x - photo.cols / 6, body_top, photo.cols * 4 / 3, frame.rows - body_top);
    cv::rectangle(frame, body & cv::Rect({}, frame.size()), cv::Scalar(92, 58, 40), cv::FILLED);
    const cv::Rect place = cv::Rect(at, photo.size()) & cv::Rect({}, frame.size());
    photo(cv::Rect({0, 0}, place.size())).copyTo(frame(place));
    return frame;
}

// Motion JPEG in an AVI, which any OpenCV build reads back; false when the
// photo cannot be read or the file cannot be written.
inline bool write_walking_clip(const std::filesystem::path& clip, const std::filesystem::path& photo_file,
                               const WalkingClipLayout& layout = {})
{
    const cv::Mat photo = cv::imread(photo_file.string(), cv::IMREAD_COLOR);
    if (photo.empty())
        return false;
    const cv::Mat fitted = fitted_photo(photo, layout);
    const cv::Mat backdrop = walking_backdrop(layout.frame_size);
    cv::VideoWriter writer(clip.string(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           layout.fps, layout.frame_size);
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < layout.frames; ++i)
        writer.write(walking_frame(backdrop, fitted, photo_position(layout, fitted.size(), i)));
    writer.release();
    return std::filesystem::exists(clip);
}

} // namespace qv::demo
