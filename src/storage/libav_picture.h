#pragma once
// A decoded FFmpeg picture as an 8-bit BGR cv::Mat of its own size, through a
// scaler kept by the caller and remade only when the picture's format changes.

#include "storage/libav_handles.h"

#include <opencv2/core/mat.hpp>

namespace qv::av {

// Empty when the scaler cannot be made.
cv::Mat to_bgr(const AVFrame& frame, ScalerPtr& scaler);

} // namespace qv::av
