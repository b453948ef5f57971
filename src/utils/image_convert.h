#pragma once
// Camera frames (OpenCV, blue-green-red) as the single-channel picture the
// face analysis reads.

#include <opencv2/core/mat.hpp>

namespace qv {

// A one-channel grey view of a 1-, 3- (blue-green-red) or 4-channel frame;
// a grey frame comes back as it is, without a copy.
cv::Mat as_grey(const cv::Mat& frame);

} // namespace qv
