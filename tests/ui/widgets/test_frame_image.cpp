#include "ui/widgets/frame_image.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

namespace {

// A frame whose every pixel has its own colour: blue = x, green = y, red = x + y.
cv::Mat gradient_frame(int width, int height, int channels)
{
    cv::Mat frame(height, width, CV_8UC(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* pixel = frame.ptr<std::uint8_t>(y) + x * channels;
            pixel[0] = static_cast<std::uint8_t>(x);
            if (channels >= 3) {
                pixel[1] = static_cast<std::uint8_t>(y);
                pixel[2] = static_cast<std::uint8_t>(x + y);
            }
            if (channels == 4)
                pixel[3] = 7;
        }
    return frame;
}

void expect_rgb_of_bgr_gradient(const QImage& image, int width, int height)
{
    ASSERT_EQ(image.format(), QImage::Format_RGB888);
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = image.pixel(x, y);
            ASSERT_EQ(qRed(pixel), (x + y) & 0xFF) << x << "," << y;
            ASSERT_EQ(qGreen(pixel), y) << x << "," << y;
            ASSERT_EQ(qBlue(pixel), x) << x << "," << y;
        }
}

TEST(CvToQImage, SwapsBlueAndRedForEveryWidthIncludingUnalignedRows)
{
    // 3 × width is not a multiple of 4 for odd widths, so the image rows are
    // padded and the copy must go row by row.
    for (const int width : {1, 2, 3, 5, 7, 64, 101}) {
        SCOPED_TRACE(width);
        const QImage image = qv::cv_to_qimage(gradient_frame(width, 9, 3));
        expect_rgb_of_bgr_gradient(image, width, 9);
        EXPECT_GE(image.bytesPerLine(), 3 * width);
    }
}

TEST(CvToQImage, ReadsNonContinuousRegions)
{
    const cv::Mat big = gradient_frame(40, 30, 3);
    const cv::Mat region = big(cv::Rect(0, 0, 13, 11)); // row step of the parent
    ASSERT_FALSE(region.isContinuous());
    expect_rgb_of_bgr_gradient(qv::cv_to_qimage(region), 13, 11);
}

TEST(CvToQImage, IsADeepCopy)
{
    cv::Mat frame = gradient_frame(5, 4, 3);
    const QImage image = qv::cv_to_qimage(frame);
    frame.setTo(cv::Scalar(200, 200, 200)); // the capture reuses its buffer
    expect_rgb_of_bgr_gradient(image, 5, 4);
}

TEST(CvToQImage, GreyAndAlphaFramesBecomeRgb)
{
    const QImage grey = qv::cv_to_qimage(gradient_frame(5, 3, 1));
    ASSERT_EQ(grey.format(), QImage::Format_RGB888);
    EXPECT_EQ(grey.pixel(4, 2), qRgb(4, 4, 4));

    const QImage from_bgra = qv::cv_to_qimage(gradient_frame(7, 3, 4)); // alpha dropped
    expect_rgb_of_bgr_gradient(from_bgra, 7, 3);
}

TEST(CvToQImage, FramesItCannotShowGiveANullImage)
{
    const cv::Mat cases[] = {
        cv::Mat(),                                    // empty
        cv::Mat(4, 4, CV_8UC2, cv::Scalar(1, 2)),     // two channels: no colour meaning
        cv::Mat(4, 4, CV_16UC3, cv::Scalar(1, 2, 3)), // not 8-bit
        cv::Mat(4, 4, CV_32FC3, cv::Scalar(0.1, 0.2, 0.3)),
    };
    for (const auto& frame : cases) {
        SCOPED_TRACE(frame.type());
        EXPECT_TRUE(qv::cv_to_qimage(frame).isNull());
    }
    const int sizes[] = {2, 2, 2};
    EXPECT_TRUE(qv::cv_to_qimage(cv::Mat(3, sizes, CV_8UC3)).isNull()); // three-dimensional
}

} // namespace
