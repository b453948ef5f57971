/*
 * Picks the conversion by channel count; any other frame passes through sharing its pixels, so
 * writing into the result changes the caller's frame.
 */
#include "utils/image_convert.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace qv {

cv::Mat as_grey(const cv::Mat& frame)
{
    cv::Mat grey;
    if (frame.channels() == 3)
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    else if (frame.channels() == 4)
        cv::cvtColor(frame, grey, cv::COLOR_BGRA2GRAY);
    else
        grey = frame;
    return grey;
}

} // namespace qv
