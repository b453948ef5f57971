// FrameGrabber against a real HTTP MJPEG camera on 127.0.0.1.

#include "support/stream_servers.h"
#include "video/frame_grabber.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <thread>

namespace qv::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::unique_ptr<cv::VideoCapture> open_stream(const std::string& url)
{
    auto capture = std::make_unique<cv::VideoCapture>(
        url, cv::CAP_FFMPEG, std::vector<int>{cv::CAP_PROP_OPEN_TIMEOUT_MSEC, 2500, cv::CAP_PROP_READ_TIMEOUT_MSEC, 2500});
    return capture->isOpened() ? std::move(capture) : nullptr;
}

template <typename Predicate>
bool wait_for(Predicate done, milliseconds limit)
{
    const auto deadline = steady_clock::now() + limit;
    while (steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return done();
}

class GrabberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensure_core_application();
        ASSERT_TRUE(server.start());
        auto capture = open_stream(server.url());
        ASSERT_TRUE(capture);
        grabber = std::make_unique<FrameGrabber>(std::move(capture), "test camera");
    }

    StreamServer server{StreamServer::Kind::Mjpeg, free_local_port()};
    std::unique_ptr<FrameGrabber> grabber;
};

TEST_F(GrabberTest, HoldsTheNewestFrameWithARisingCounterAndClampedLatency)
{
    ASSERT_TRUE(wait_for([&] { return grabber->frame_count() >= 10; }, milliseconds(10000)));
    auto [frame, id, captured_at] = grabber->get_latest_frame_and_id();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(captured_at.isValid()) << "the time it was read places the frame in the footage";
    EXPECT_EQ(frame->size(), cv::Size(640, 360));
    EXPECT_GE(id, 10U);
    EXPECT_GE(grabber->latency_ms(), 5.0);
    EXPECT_LE(grabber->latency_ms(), 120.0);
    EXPECT_EQ(grabber->read_failures(), 0);
    ASSERT_TRUE(wait_for([&] { return grabber->frame_count() > id; }, milliseconds(2000)));
    const auto newer = grabber->get_latest_frame();
    ASSERT_TRUE(newer);
    EXPECT_NE(newer->data, frame->data) << "each read lands in a fresh image; a frame handed out is never overwritten";
}

TEST_F(GrabberTest, ClosedCameraReachesThirtyFailuresQuicklyAndStopsAtOnce)
{
    ASSERT_TRUE(wait_for([&] { return grabber->frame_count() >= 3; }, milliseconds(10000)));
    server.stop();
    const auto closed = steady_clock::now();
    ASSERT_TRUE(wait_for([&] { return grabber->read_failures() >= FrameGrabber::kLostAfterFailures; },
                         milliseconds(3000)));
    std::cout << "[ measure  ] 30 failed reads after "
              << std::chrono::duration_cast<milliseconds>(steady_clock::now() - closed).count() << " ms\n";
    const auto stop_start = steady_clock::now();
    EXPECT_TRUE(grabber->stop());
    EXPECT_LT(steady_clock::now() - stop_start, FrameGrabber::kStopWait);
    EXPECT_TRUE(grabber->finished());
}

TEST_F(GrabberTest, StopDuringAHungReadGivesUpAfterItsShareAndTheReadCountsAsFailed)
{
    ASSERT_TRUE(wait_for([&] { return grabber->frame_count() >= 3; }, milliseconds(10000)));
    server.freeze(); // socket open, no data: the next read blocks for the 2.5 s time-out
    std::this_thread::sleep_for(milliseconds(300));
    const auto stop_start = steady_clock::now();
    EXPECT_FALSE(grabber->stop()) << "the read is still blocked";
    const auto waited = steady_clock::now() - stop_start;
    EXPECT_GE(waited, FrameGrabber::kStopWait);
    EXPECT_LT(waited, milliseconds(900));
    EXPECT_TRUE(wait_for([&] { return grabber->finished(); }, milliseconds(3500)));
    EXPECT_GE(grabber->read_failures(), 1) << "a read that sat out the time-out is a failure";
    grabber.reset(); // joins at once now
    server.thaw();
}

} // namespace
} // namespace qv::test
