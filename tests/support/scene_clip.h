#pragma once
// A file camera that shows one face: a looping clip of a photo standing in a
// grey scene. Header-only, for the tests that link the video library.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <filesystem>

namespace qv::test {

// 640 x 480, MJPG, 20 frames at 10 fps; false when the photo or the file fails.
inline bool write_scene_clip(const std::filesystem::path& clip, const std::filesystem::path& photo_file)
{
    const cv::Mat photo = cv::imread(photo_file.string(), cv::IMREAD_COLOR);
    if (photo.empty())
        return false;
    cv::Mat scene(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
    cv::Mat fitted;
    const double scale = std::min(1.0, 400.0 / photo.rows);
    cv::resize(photo, fitted, cv::Size(), scale, scale);
    fitted.copyTo(scene(cv::Rect((640 - fitted.cols) / 2, 40, fitted.cols, fitted.rows)));
    cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, scene.size());
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < 20; ++i)
        writer.write(scene);
    return true;
}

// 640 x 480, MJPG, 20 frames at 10 fps of an empty grey room: a camera nobody walks past.
inline bool write_empty_room_clip(const std::filesystem::path& clip)
{
    cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, {640, 480});
    if (!writer.isOpened())
        return false;
    const cv::Mat room(480, 640, CV_8UC3, cv::Scalar(110, 120, 115));
    for (int i = 0; i < 20; ++i)
        writer.write(room);
    return true;
}

} // namespace qv::test
