#pragma once
// The small face picture kept with a clock event: the face box with a margin
// of half its size on every side, cut to the frame, as a JPEG of at most
// about 20 KB (the quality, then the size, come down until it fits).

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <vector>

namespace qv {

inline constexpr std::size_t kMaxFacePictureBytes = 20 * 1024;

// Empty when the box does not touch the frame or nothing fits.
std::vector<unsigned char> face_picture_jpeg(const cv::Mat& frame, const cv::Rect& face,
                                             std::size_t max_bytes = kMaxFacePictureBytes);

} // namespace qv
