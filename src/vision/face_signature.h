#pragma once
// A short key for "the same face vector, give or take noise": the MD5 of the
// 128 values rounded to one decimal, laid out as little-endian 32-bit floats,
// as 32 lower-case hex characters. Keys the verification cache.

#include <opencv2/core/mat.hpp>

#include <string>

namespace qv {

// Empty when the feature does not hold exactly 128 values.
std::string face_signature(const cv::Mat& feature);

} // namespace qv
