#pragma once
// Camera frames (OpenCV, blue-green-red) to Qt images for display.

#include <QImage>

namespace cv {
class Mat;
}

namespace qv {

// A deep-copied QImage::Format_RGB888 image of an 8-bit frame, so the frame
// buffer may be reused at once. Colour frames are blue-green-red (3 channels)
// or blue-green-red-alpha (4 channels, alpha dropped); 1-channel frames are
// grey and come out grey. Any other shape or depth, and an empty frame, gives
// a null image. Rows of the result follow QImage's own 4-byte alignment, so
// bytesPerLine() may exceed 3 × width.
QImage cv_to_qimage(const cv::Mat& frame);

} // namespace qv
