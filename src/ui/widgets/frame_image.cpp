/*
 * Turns an OpenCV frame into an RGB image that owns its pixels, refusing unsupported layouts
 * before anything is allocated.
 */
#include "ui/widgets/frame_image.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace qv {

QImage cv_to_qimage(const cv::Mat& frame)
{
    if (frame.empty() || frame.dims != 2 || frame.depth() != CV_8U)
        return {};
    int conversion = 0;
    switch (frame.channels()) {
    case 1: conversion = cv::COLOR_GRAY2RGB; break;
    case 3: conversion = cv::COLOR_BGR2RGB; break;
    case 4: conversion = cv::COLOR_BGRA2RGB; break;
    default: return {};
    }

    QImage image(frame.cols, frame.rows, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    // Convert straight into the image's own rows: one pass, no shared buffer.
    cv::Mat target(frame.rows, frame.cols, CV_8UC3, image.bits(), static_cast<std::size_t>(image.bytesPerLine()));
    // target already has the size and type cvtColor needs, so it writes into image instead of
    // reallocating. The row step skips padding: 5 pixels take 15 of 16 bytes.
    cv::cvtColor(frame, target, conversion);
    return image;
}

} // namespace qv
