// The no-signal frame: geometry, colours, masked source and clock.

#include "utils/clock.h"
#include "video/no_signal_frame.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <memory>

namespace qv {
namespace {

cv::Vec3b bgr(int b, int g, int r) { return cv::Vec3b(static_cast<uchar>(b), static_cast<uchar>(g), static_cast<uchar>(r)); }

Camera camera(int width, int height, std::string source = "rtsp://cam/live")
{
    Camera c;
    c.id = 4;
    c.name = "Loading Dock";
    c.camera_type = "rtsp";
    c.source = std::move(source);
    c.width = width;
    c.height = height;
    return c;
}

class NoSignalFrame : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 14), QTime(17, 5, 9)));
    ScopedClock scoped{clock};
};

TEST_F(NoSignalFrame, PanelOf640x360CameraIs600WideAtLeftEdge20)
{
    EXPECT_EQ(no_signal_panel({640, 360}), cv::Rect(20, 60, 600, 240));
    EXPECT_EQ(no_signal_panel({1280, 720}), cv::Rect(300, 240, 680, 240));
    EXPECT_EQ(no_signal_panel({641, 361}), cv::Rect(20, 60, 601, 240)); // floor of the odd half

    const cv::Mat frame = make_no_signal_frame(camera(640, 360), "Connection broken", 1);
    ASSERT_EQ(frame.size(), cv::Size(640, 360));
    ASSERT_EQ(frame.type(), CV_8UC3);
    EXPECT_EQ(frame.at<cv::Vec3b>(5, 5), bgr(18, 20, 26)) << "background";
    EXPECT_EQ(frame.at<cv::Vec3b>(36, 5), bgr(25, 28, 36)) << "scan line every 36th row";
    EXPECT_EQ(frame.at<cv::Vec3b>(0, 600), bgr(25, 28, 36));
    EXPECT_EQ(frame.at<cv::Vec3b>(37, 5), bgr(18, 20, 26));
    EXPECT_EQ(frame.at<cv::Vec3b>(200, 20), bgr(40, 40, 220)) << "2-pixel border on the left edge";
    EXPECT_EQ(frame.at<cv::Vec3b>(200, 21), bgr(40, 40, 220));
    EXPECT_EQ(frame.at<cv::Vec3b>(60, 300), bgr(40, 40, 220)) << "top edge";
    EXPECT_EQ(frame.at<cv::Vec3b>(200, 22), bgr(28, 30, 40)) << "panel fill";
    EXPECT_EQ(frame.at<cv::Vec3b>(200, 18), bgr(18, 20, 26)) << "outside the panel";
}

TEST_F(NoSignalFrame, SizelessCameraGets1280x720AndEveryCallAFreshImage)
{
    const cv::Mat first = make_no_signal_frame(camera(0, 0), "x", 1);
    const cv::Mat second = make_no_signal_frame(camera(0, 0), "x", 1);
    EXPECT_EQ(first.size(), cv::Size(1280, 720));
    EXPECT_NE(first.data, second.data);
    EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0.0) << "same input, same picture";
}

TEST_F(NoSignalFrame, TextRowsCarryTheirColoursAndChangeWithTheirInputs)
{
    const Camera cam = camera(1280, 720);
    const cv::Mat frame = make_no_signal_frame(cam, "Connection broken", 1);
    const cv::Rect panel = no_signal_panel(frame.size());
    // Title in red (60, 60, 245) just above its baseline.
    const cv::Mat title = frame(cv::Rect(panel.x + 25, panel.y + 30, 400, 15));
    cv::Mat red;
    cv::inRange(title, cv::Scalar(55, 55, 235), cv::Scalar(65, 65, 250), red);
    EXPECT_GT(cv::countNonZero(red), 50);

    // First and last row (relative to the panel top) where `other` differs.
    auto differing_rows = [&](const cv::Mat& other) {
        cv::Mat diff;
        cv::absdiff(frame, other, diff);
        cv::Mat rows;
        cv::reduce(diff.reshape(1, diff.rows), rows, 1, cv::REDUCE_MAX);
        int first = -1, last = -1;
        for (int y = 0; y < rows.rows; ++y)
            if (rows.at<uchar>(y) > 0) {
                first = first < 0 ? y : first;
                last = y;
            }
        return std::pair{first - panel.y, last - panel.y};
    };
    // Each input changes only its own line: attempt (baseline 205), message (165).
    auto [a_first, a_last] = differing_rows(make_no_signal_frame(cam, "Connection broken", 2));
    EXPECT_GE(a_first, 205 - 20);
    EXPECT_LE(a_last, 205 + 6);
    auto [m_first, m_last] = differing_rows(make_no_signal_frame(cam, "Initial connection failed", 1));
    EXPECT_GE(m_first, 165 - 20);
    EXPECT_LE(m_last, 165 + 6);
    // The time comes from the process clock, at the bottom right.
    clock->advance_seconds(61);
    auto [t_first, t_last] = differing_rows(make_no_signal_frame(cam, "Connection broken", 1));
    EXPECT_GE(t_first + panel.y, 720 - 20 - 20);
    EXPECT_LE(t_last + panel.y, 720 - 20 + 6);
}

TEST_F(NoSignalFrame, PasswordsNeverReachThePicture)
{
    const cv::Mat one = make_no_signal_frame(camera(1280, 720, "rtsp://admin:first@10.0.0.9:554/live"), "m", 1);
    const cv::Mat two = make_no_signal_frame(camera(1280, 720, "rtsp://root:other@10.0.0.9:554/live"), "m", 1);
    EXPECT_EQ(cv::norm(one, two, cv::NORM_INF), 0.0) << "only the masked source is drawn";
    // A 2,000-character source is cut to 55 characters and stays inside the frame.
    const cv::Mat long_source = make_no_signal_frame(camera(640, 360, "rtsp://h/" + std::string(2000, 'x')), "m", 1);
    EXPECT_EQ(long_source.size(), cv::Size(640, 360));
}

} // namespace
} // namespace qv
