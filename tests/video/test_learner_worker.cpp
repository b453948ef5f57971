// The learner's capture thread against real sources: a video file and the
// loopback RTSP relay playing a clip of one fixture person at several head
// angles, an unreachable camera and a camera that goes away; and its
// overlay and largest-face rules on still frames.

#include "support/event_loop.h"
#include "support/posed_face_clip.h"
#include "support/stream_servers.h"
#include "support/temp_dir.h"
#include "video/learner_overlay.h"
#include "video/learner_video_worker.h"
#include "vision/test_face_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// Collects the worker's signals in its own thread (direct connection, under
// a mutex, so the sanitizers see the hand-over) and acknowledges each frame
// as the page does.
class LearnerLog : public QObject {
public:
    explicit LearnerLog(LearnerVideoWorker& worker)
    {
        connect(
            &worker, &LearnerVideoWorker::frame_ready, this,
            [this, &worker](const LearnerFrame& frame) {
                std::lock_guard lock(mutex_);
                labels_.push_back(frame.has_face() ? frame.label.toStdString() : std::string("none"));
                last_ = frame;
                worker.frame_shown();
            },
            Qt::DirectConnection);
        connect(
            &worker, &LearnerVideoWorker::error_occurred, this,
            [this](const QString& message) {
                std::lock_guard lock(mutex_);
                errors_.push_back(message.toStdString());
            },
            Qt::DirectConnection);
    }
    std::size_t frames() const
    {
        std::lock_guard lock(mutex_);
        return labels_.size();
    }
    std::vector<std::string> labels() const
    {
        std::lock_guard lock(mutex_);
        return labels_;
    }
    std::vector<std::string> errors() const
    {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    LearnerFrame last() const
    {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> labels_;
    std::vector<std::string> errors_;
    LearnerFrame last_;
};

class LearnerWorkerTest : public ::testing::Test {
protected:
    LearnerWorkerTest() { ensure_core_application(); }

    // Front, left profile, right profile of one person, a second each.
    std::filesystem::path posed_clip(int fps)
    {
        const auto clip = dir_ / ("posed_" + std::to_string(fps) + ".mp4");
        EXPECT_TRUE(make_posed_face_clip(clip, "lisa_session2_a.jpg", {0.0, -0.6, 0.6}, fps, fps));
        return clip;
    }

    TempDir dir_;
};

TEST_F(LearnerWorkerTest, AVideoFileIsAnalysedAtItsOwnRateWithThePosesLabelled)
{
    const auto clip = posed_clip(5);
    LearnerVideoWorker worker(QString::fromStdString(clip.string()), bundled_models());
    LearnerLog log(worker);
    worker.start();
    ASSERT_TRUE(process_events_until([&] { return log.frames() >= 1; }, 15s));
    const std::size_t first = log.frames();
    // At least 4 s, and on a loaded machine (or under a sanitizer, which
    // skips frames) as long as it takes to see a frontal and a turned second.
    QElapsedTimer timer;
    timer.start();
    const auto seen = [&] {
        const std::vector<std::string> labels = log.labels();
        return std::set<std::string>(labels.begin(), labels.end());
    };
    process_events_until(
        [&] {
            const std::set<std::string> labels = seen();
            return timer.elapsed() >= 4000 && labels.count("front") && (labels.count("left") || labels.count("right"));
        },
        30s);
    const double seconds = timer.elapsed() / 1000.0;
    const std::size_t counted = log.frames() - first;
    worker.stop();
    ASSERT_TRUE(worker.wait(LearnerVideoWorker::kPageStopWaitMs + 3000));

    EXPECT_LE(counted, static_cast<std::size_t>(5 * seconds + 2)) << "never faster than the file's 5 fps";
    EXPECT_GE(counted, 1u);
    const std::set<std::string> labels = seen();
    EXPECT_TRUE(labels.count("front")) << "frontal second labelled";
    EXPECT_TRUE(labels.count("left") || labels.count("right")) << "a sheared second reads as a profile";
    EXPECT_TRUE(log.errors().empty());
    const LearnerFrame last = log.last();
    EXPECT_EQ(last.painted.type(), CV_8UC3);
    EXPECT_EQ(last.painted.size(), cv::Size(640, 480));
    EXPECT_NE(last.painted.data, last.raw.data) << "the overlay is painted on a copy of its own";
    EXPECT_EQ(last.raw.size(), cv::Size(640, 480));
}

TEST_F(LearnerWorkerTest, TheLoopbackRtspCameraStreamsAndItsLossEndsTheThreadWithAnError)
{
    const auto clip = posed_clip(25);
    StreamServer server(StreamServer::Kind::Rtsp, free_local_port(), clip);
    ASSERT_TRUE(server.start());
    LearnerVideoWorker worker(QString::fromStdString(server.url()), bundled_models());
    LearnerLog log(worker);
    worker.start();
    // The stream may start on a turned second of the clip: wait for the frontal one.
    const auto saw_front = [&] {
        const std::vector<std::string> labels = log.labels();
        return std::find(labels.begin(), labels.end(), "front") != labels.end();
    };
    ASSERT_TRUE(process_events_until([&] { return log.frames() >= 10 && saw_front(); }, 40s)) << log.frames();

    server.stop(); // the camera drops mid-capture
    ASSERT_TRUE(process_events_until([&] { return worker.isFinished(); }, 20s));
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(log.errors()[0], "Camera stream lost:\n" + server.url());
}

TEST_F(LearnerWorkerTest, AnUnreachableCameraReportsOnceWithoutItsPasswordAndTheThreadEnds)
{
    const std::string url = "rtsp://admin:Secret@127.0.0.1:" + std::to_string(free_local_port()) + "/live";
    LearnerVideoWorker worker(QString::fromStdString(url), bundled_models());
    LearnerLog log(worker);
    worker.start();
    ASSERT_TRUE(process_events_until([&] { return worker.isFinished(); }, 20s));
    ASSERT_EQ(log.errors().size(), 1u) << "no retry";
    EXPECT_EQ(log.errors()[0],
              "Unable to connect to camera source:\nrtsp://***:***@127.0.0.1:" + url.substr(url.rfind(':') + 1));
    EXPECT_EQ(log.frames(), 0u);
}

TEST(LearnerLargestFace, OnlyTheLargerOfTwoFacesIsReportedInFramePixels)
{
    FaceEngine engine(bundled_models(), 0.6f, 0.5f);
    ASSERT_TRUE(engine.detector());
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(128, 128, 128));
    const cv::Mat big = read_face_photo("london_001_neutral.jpg");
    cv::Mat small;
    cv::resize(read_face_photo("london_004_neutral.jpg"), small, {}, 0.5, 0.5, cv::INTER_AREA);
    big.copyTo(frame(cv::Rect(700, 100, big.cols, big.rows)));
    small.copyTo(frame(cv::Rect(100, 200, small.cols, small.rows)));
    const std::vector<float> row = LearnerVideoWorker::largest_face(*engine.detector(), frame);
    ASSERT_EQ(row.size(), 15u);
    EXPECT_GT(row[0], 700.0f) << "the large face's box, in frame pixels";
    EXPECT_EQ(engine.detector()->getInputSize(), cv::Size(640, 360));

    // A 1920 x 1080 frame is detected at 640 x 360 and scaled back by 3; a
    // 320 x 240 frame is enlarged to 640 x 480.
    cv::Mat full;
    cv::resize(frame, full, {1920, 1080}, 0, 0, cv::INTER_LINEAR);
    const std::vector<float> scaled = LearnerVideoWorker::largest_face(*engine.detector(), full);
    ASSERT_EQ(scaled.size(), 15u);
    for (int i = 0; i < 14; ++i)
        EXPECT_NEAR(scaled[i], row[i] * 1.5f, 6.0f) << i;
    cv::Mat tiny;
    cv::resize(posed_face_frame("london_001_neutral.jpg", 0.0), tiny, {320, 240}, 0, 0, cv::INTER_AREA);
    EXPECT_EQ(LearnerVideoWorker::largest_face(*engine.detector(), tiny).size(), 15u);
    EXPECT_EQ(engine.detector()->getInputSize(), cv::Size(640, 480));
}

TEST(LearnerOverlay, MeshPointsAndPoseTextFollowTheLandmarks)
{
    // box 100,100 200x240; eyes (150,180) (250,180); nose (200,230); mouth (160,290) (240,290)
    const std::vector<float> row{100, 100, 200, 240, 150, 180, 250, 180, 200, 230, 160, 290, 240, 290, 0.9f};
    const std::vector<cv::Point> points = learner_mesh_points(row);
    ASSERT_EQ(points.size(), 25u);
    // ew = 100, eh = 45, mh = 60, MM = (200, 290)
    const struct {
        int number;
        cv::Point expected;
    } cases[] = {{1, {150, 180}}, {6, {115, 161}}, {10, {200, 153}}, {14, {200, 252}}, {16, {200, 342}},
                 {18, {276, 301}}, {21, {110, 148}}, {23, {200, 132}}, {25, {222, 323}}};
    for (const auto& c : cases)
        EXPECT_EQ(points[c.number - 1], c.expected) << "point " << c.number;
    EXPECT_EQ(learner_pose_text(-21, 4, "left"),
              "Yaw: -21\xC2\xB0 | Pitch: 4\xC2\xB0 [LEFT] \xE2\x80\xA2 25-Point Rig Active (25/25)");

    cv::Mat idle(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    paint_learner_overlay(idle, {}, 0, 0, "front");
    const cv::Vec3b grey = idle.at<cv::Vec3b>(240, 330); // anti-aliased: the hue, not the exact value
    EXPECT_TRUE(grey[2] > grey[1] && grey[1] > grey[0] && grey[0] > 100) << "grey-blue cross without a face";
    cv::Mat seen(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    paint_learner_overlay(seen, row, -21, 4, "left");
    const cv::Vec3b green = seen.at<cv::Vec3b>(240, 330);
    EXPECT_TRUE(green[1] > 2 * green[0] && green[1] > 2 * green[2]) << "green cross with a face";
    EXPECT_EQ(seen.at<cv::Vec3b>(180, 150), cv::Vec3b(0, 255, 255)) << "a mesh dot on the right eye";
}

} // namespace
} // namespace qv::test
