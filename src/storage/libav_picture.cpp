/*
 * Converts a decoded frame to BGR at unchanged size, writing straight into the memory of the
 * returned matrix.
 */
#include "storage/libav_picture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace qv::av {

cv::Mat to_bgr(const AVFrame& frame, ScalerPtr& scaler)
{
    // sws_getCachedContext either returns the context it is given or frees it, so the handle must
    // give up ownership first to avoid a double free.
    scaler.reset(sws_getCachedContext(scaler.release(), frame.width, frame.height,
                                      static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
                                      AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    cv::Mat bgr(frame.height, frame.width, CV_8UC3);
    std::uint8_t* planes[4] = {bgr.data, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(bgr.step[0]), 0, 0, 0};
    sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    return bgr;
}

} // namespace qv::av
