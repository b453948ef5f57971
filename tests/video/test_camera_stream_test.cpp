// The camera dialog's stream test against cameras served on 127.0.0.1: an
// RTSP relay and an MJPEG server answer with their picture, a closed port is
// reported by the pre-check before any capture opens, and a camera that
// accepts and never answers ends by the capture time-out.

#include "support/stream_servers.h"
#include "test_stream_worker_support.h"
#include "threads/one_shot_job.h"
#include "video/camera_stream_test.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

struct TestOutcome {
    bool done = false;
    bool success = false;
    QString message;
    cv::Mat frame;
    qint64 elapsed_ms = 0;
};

// Runs one test the way the dialog does (a one-shot job) and waits.
TestOutcome run_test(const std::string& url, int limit_ms = 20000)
{
    ensure_core_application();
    TestOutcome outcome;
    QElapsedTimer timer;
    timer.start();
    QObject receiver;
    OneShotJob<CameraStreamTestOutcome> job(receiver, "CameraStreamTest");
    job.start([url](const std::atomic<bool>& cancel) { return test_camera_stream(url, cancel); },
              [&](OneShotJob<CameraStreamTestOutcome>::Outcome done) {
                  const CameraStreamTestOutcome result =
                      done.value ? std::move(*done.value) : camera_stream_failure(url, done.error);
                  outcome = {true, result.success, QString::fromStdString(result.message), result.frame,
                             timer.elapsed()};
              });
    wait_until([&] { return outcome.done && one_shot_jobs_running() == 0; }, limit_ms);
    return outcome;
}

class LiveCameraTest : public ::testing::TestWithParam<StreamServer::Kind> {};

TEST_P(LiveCameraTest, ALiveCameraReportsItsSizeAndFirstFrame)
{
    StreamServer server(GetParam(), free_local_port());
    ASSERT_TRUE(server.start());
    const TestOutcome outcome = run_test(server.url());
    ASSERT_TRUE(outcome.done);
    EXPECT_TRUE(outcome.success) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, "Connection successful! Resolution: 640x360 @ 25 FPS");
    EXPECT_EQ(outcome.frame.size(), cv::Size(640, 360));
    EXPECT_EQ(one_shot_jobs_running(), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, LiveCameraTest, ::testing::Values(StreamServer::Kind::Rtsp, StreamServer::Kind::Mjpeg),
                         [](const auto& info) { return info.param == StreamServer::Kind::Rtsp ? "Rtsp" : "Mjpeg"; });

TEST(CameraStreamTest, AClosedPortIsUnreachableWithinThePreCheck)
{
    const int port = free_local_port();
    const TestOutcome outcome = run_test("rtsp://admin:secret@127.0.0.1:" + std::to_string(port) + "/live");
    ASSERT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message, QString("Unreachable: Cannot connect to 127.0.0.1:%1 (Connection refused). "
                                       "Check camera power/network.")
                                   .arg(port));
    // The message comes from the pre-check, which returns before any capture
    // opens; its own limit is 1.5 s (the bound here allows for a sanitised,
    // loaded machine starting its first thread).
    EXPECT_LT(outcome.elapsed_ms, 5000);
    EXPECT_TRUE(outcome.frame.empty());
}

TEST(CameraStreamTest, ACameraThatNeverAnswersEndsByTheCaptureTimeOut)
{
    SilentListener silent;
    ASSERT_GT(silent.port(), 0);
    const TestOutcome outcome = run_test("rtsp://127.0.0.1:" + std::to_string(silent.port()) + "/live", 30000);
    ASSERT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message, "Could not open camera stream. Verify IP address, port, and credentials.");
    EXPECT_GE(outcome.elapsed_ms, 2000); // the 2.5 s open time-out, not the pre-check
    EXPECT_LT(outcome.elapsed_ms, 15000);
}

TEST(CameraStreamTest, AFailureThrownByTheTestNeverShowsThePassword)
{
    const std::string url = "rtsp://admin:hunter2@cam.local/x";
    const CameraStreamTestOutcome outcome = camera_stream_failure(url, "bad URL " + url);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.message.starts_with("Connection failed: bad URL ")) << outcome.message;
    EXPECT_EQ(outcome.message.find("hunter2"), std::string::npos);
}

TEST(CameraStreamTest, UrlsThatCannotBeOpenedFailWithAMessageAndNoPassword)
{
    for (const std::string& url : {std::string("rtsp://"), std::string("http://:99999/x"),
                                  "rtsp://admin:hunter2@" + std::string(1990, 'a') + "/x", std::string("")}) {
        const TestOutcome outcome = run_test(url, 20000);
        ASSERT_TRUE(outcome.done) << url.substr(0, 40);
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.message.isEmpty());
        EXPECT_FALSE(outcome.message.contains("hunter2"));
    }
    EXPECT_EQ(one_shot_jobs_running(), 0);
}

} // namespace
} // namespace qv::test
