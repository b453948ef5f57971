#pragma once
// Video files whose frames say which they are: frame n carries n in ten
// black or white bars, which survive compression, so a test reads back
// which recorded frame a player showed.

#include <opencv2/core/mat.hpp>

#include <filesystem>

namespace qv::test {

inline const cv::Size kClipSize{320, 240};

cv::Mat numbered_frame(int number, cv::Size size = kClipSize);
// The number a frame carries; -1 when the bars are not clear.
int frame_number_of(const cv::Mat& frame);

// A fragmented MP4 as the recorder writes it: frame i at i / fps seconds,
// the last shown for one frame interval.
void write_numbered_chunk(const std::filesystem::path& path, int frames, double fps = 25.0,
                          cv::Size size = kClipSize);
// The same through OpenCV's "mp4v" writer (a plain MP4 with its index at the end).
void write_numbered_opencv_clip(const std::filesystem::path& path, int frames, double fps = 25.0,
                                cv::Size size = kClipSize);

} // namespace qv::test
