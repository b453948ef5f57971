#pragma once
// The picture a camera card shows while its camera is down: a dark frame of
// the camera's size with a panel naming the camera, its masked source, why
// it is down and which reconnection attempt is running, and the time.

#include "database/models.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <string>

namespace qv {

// The camera's frame size, 1280 x 720 when it has none.
cv::Size camera_frame_size(const Camera& camera);

// The centred panel: min(width - 40, 680) wide, 240 high.
cv::Rect no_signal_panel(cv::Size frame_size);

// A fresh frame each call (safe to emit).
cv::Mat make_no_signal_frame(const Camera& camera, const std::string& message, int attempt);

} // namespace qv
