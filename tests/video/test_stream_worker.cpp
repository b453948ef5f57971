// The stream worker on local sources: synthetic scenes, video files, missing
// webcams and malformed network URLs; pausing, throttling and a camera
// without id.

#include "support/scene_clip.h"
#include "test_stream_worker_support.h"
#include "utils/clock.h"
#include "video/no_signal_frame.h"
#include "video/tracking_overlays.h"

#include <opencv2/core.hpp>

namespace qv::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST_F(StreamWorkerTest, SyntheticSceneStreamsFramesOfTheCameraSize)
{
    auto worker = make_worker(camera("synthetic", "synthetic:workstation"));
    SignalLog log(*worker);
    SignalLog queued(*worker, Qt::QueuedConnection); // as the manager connects
    worker->start();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= 5 && queued.frame_count() >= 5; }, 20000));
    EXPECT_EQ(queued.statuses().at(0).message, "Connected & Streaming");
    EXPECT_EQ(queued.frames().at(0).camera_id, 7);
    ASSERT_FALSE(log.statuses().empty());
    EXPECT_TRUE(log.statuses().front().online);
    EXPECT_EQ(log.statuses().front().message, "Connected & Streaming");
    for (const FrameSeen& seen : log.frames()) {
        EXPECT_EQ(seen.camera_id, 7);
        EXPECT_EQ(seen.frame.size(), cv::Size(640, 360));
        EXPECT_FALSE(is_no_signal(seen.frame));
    }
    EXPECT_NE(log.frames()[0].frame.data, log.frames()[1].frame.data) << "a fresh image per emitted frame";
    EXPECT_TRUE(worker->stop());
    EXPECT_TRUE(worker->isFinished());
}

TEST_F(StreamWorkerTest, VideoFilePlaysInAnEndlessLoopWithoutDisconnecting)
{
    TempDir dir;
    const auto clip = dir / "loop.avi";
    ASSERT_TRUE(make_clip(clip, 320, 240, 25, 8));
    auto worker = make_worker(camera("file", clip.string(), 320, 240));
    SignalLog log(*worker);
    worker->start();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= 20; }, 30000)) << "an 8-frame file keeps playing";
    EXPECT_TRUE(worker->stop());
    ASSERT_EQ(log.statuses().size(), 1U);
    EXPECT_TRUE(log.statuses()[0].online);
    EXPECT_EQ(worker->retry_count(), 0);
    for (const FrameSeen& seen : log.frames())
        EXPECT_EQ(seen.frame.size(), cv::Size(320, 240));
}

// Pixels of the exact colour the box of an unregistered face is drawn in.
int unknown_box_pixels(const cv::Mat& frame)
{
    cv::Mat mask;
    const cv::Scalar colour = overlay::kUnknownBlue;
    cv::inRange(frame, colour, colour, mask);
    return cv::countNonZero(mask);
}

TEST_F(StreamWorkerTest, EveryFrameShownCarriesTheBoxOfTheNewestAnalysis)
{
    // A face nobody enrolled: the card must show its box on every frame from
    // the first analysis that found it, not only on the frames analysed.
    ProgramFolderWithModels models;
    TempDir dir;
    const auto clip = dir / "visitor.avi";
    ASSERT_TRUE(write_scene_clip(clip, face_photo("london_004_neutral.jpg")));
    auto worker = make_worker(camera("file", clip.string(), 640, 480));
    SignalLog log(*worker);
    worker->start();
    const auto first_boxed = [&]() -> std::optional<std::size_t> {
        const auto frames = log.frames();
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (unknown_box_pixels(frames[i].frame) > 100)
                return i;
        return std::nullopt;
    };
    ASSERT_TRUE(wait_until([&] { return first_boxed().has_value(); }, 30000)) << "the face's box reaches the card";
    const std::size_t first = *first_boxed();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= first + 15; }, 30000));
    EXPECT_TRUE(worker->stop());
    const auto frames = log.frames();
    int bare = 0;
    for (std::size_t i = first; i < frames.size(); ++i)
        if (unknown_box_pixels(frames[i].frame) <= 100)
            ++bare;
    EXPECT_EQ(bare, 0) << "of " << frames.size() - first << " frames shown after the first box";
}

TEST_F(StreamWorkerTest, ThreeFailedReadsLoseTheCameraAndReconnectionReopensIt)
{
    // Not of type "file": the end of the clip is a failed read, not a rewind.
    TempDir dir;
    const auto clip = dir / "short.avi";
    ASSERT_TRUE(make_clip(clip, 320, 240, 25, 5));
    auto worker = make_worker(camera("recorded", clip.string(), 320, 240));
    SignalLog log(*worker);
    worker->start();
    ASSERT_TRUE(wait_until([&] { return log.statuses().size() >= 2; }, 20000));
    EXPECT_TRUE(log.statuses()[0].online);
    EXPECT_FALSE(log.statuses()[1].online);
    EXPECT_EQ(log.statuses()[1].message, "Stream timeout / Camera connection broken");
    EXPECT_EQ(worker->last_error_msg(), "Stream timeout / Camera connection broken");
    EXPECT_EQ(worker->consecutive_failures(), 3);
    // The reopened file plays again: "Reconnected & Streaming" after about 3 s.
    ASSERT_TRUE(wait_until([&] { return log.statuses().size() >= 3; }, 10000));
    EXPECT_TRUE(log.statuses()[2].online);
    EXPECT_EQ(log.statuses()[2].message, "Reconnected & Streaming");
    EXPECT_TRUE(worker->stop());
    const auto frames = log.frames();
    const auto no_signal = std::count_if(frames.begin(), frames.end(),
                                         [](const FrameSeen& f) { return is_no_signal(f.frame) && f.tracks == 0; });
    EXPECT_GE(no_signal, 2) << "one when lost, one for attempt #1";
}

TEST_F(StreamWorkerTest, MissingWebcamReportsItsIndexAndKeepsRetrying)
{
    auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 14), QTime(8, 0, 0)));
    ScopedClock scoped(clock);
    const Camera cam = camera("webcam", "63");
    auto worker = make_worker(cam);
    SignalLog log(*worker);
    worker->start();
    // Initial failure, then attempts #1 and #2 (3 s apart), each with its own no-signal frame.
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= 3; }, 15000));
    ASSERT_EQ(log.statuses().size(), 1U);
    EXPECT_FALSE(log.statuses()[0].online);
    EXPECT_EQ(log.statuses()[0].message, "Cannot open USB webcam #63");
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(cv::norm(log.frames()[attempt].frame, make_no_signal_frame(cam, "Cannot open USB webcam #63", attempt),
                           cv::NORM_INF),
                  0.0)
            << "no-signal frame for attempt #" << attempt;
    EXPECT_GE(worker->retry_count(), 2);
    const auto stop_start = steady_clock::now();
    EXPECT_TRUE(worker->stop()) << "the 3 s wait between attempts watches for a stop";
    EXPECT_LT(steady_clock::now() - stop_start, milliseconds(650 + 500));
}

struct BadUrlCase {
    std::string name;
    std::string source;
    std::string message; // empty: "Host 127.0.0.1:{closed port} unreachable / offline"
};

class MalformedNetworkSource : public StreamWorkerTest, public ::testing::WithParamInterface<BadUrlCase> {};

TEST_P(MalformedNetworkSource, FailsWithAClearMessageAndKeepsRetrying)
{
    const int closed = free_local_port();
    std::string source = GetParam().source;
    if (const auto at = source.find("{port}"); at != std::string::npos)
        source.replace(at, 6, std::to_string(closed));
    const std::string expected = GetParam().message.empty()
                                     ? "Host 127.0.0.1:" + std::to_string(closed) + " unreachable / offline"
                                     : GetParam().message;
    auto worker = make_worker(camera("rtsp", source));
    SignalLog log(*worker);
    worker->start();
    ASSERT_TRUE(wait_until([&] { return !log.statuses().empty() && log.frame_count() >= 2; }, 15000));
    EXPECT_FALSE(log.statuses()[0].online);
    EXPECT_EQ(log.statuses()[0].message, expected);
    EXPECT_TRUE(is_no_signal(log.frames()[0].frame));
    EXPECT_FALSE(worker->is_connected());
    EXPECT_TRUE(worker->stop());
}

INSTANTIATE_TEST_SUITE_P(
    Urls, MalformedNetworkSource,
    ::testing::Values(BadUrlCase{"SchemeOnly", "rtsp://", "Stream failed to open: verify credentials/path"},
                      BadUrlCase{"PortOutOfRange", "http://:99999/x", "Stream failed to open: verify credentials/path"},
                      BadUrlCase{"LongPath", "rtsp://user:pw@127.0.0.1:{port}/" + std::string(2000, 'p'), ""},
                      BadUrlCase{"LongHost", "rtsp://" + std::string(2000, 'h') + "/live",
                                 "Host " + std::string(2000, 'h') + ":554 unreachable / offline"}),
    [](const ::testing::TestParamInfo<BadUrlCase>& info) { return info.param.name; });

TEST_F(StreamWorkerTest, MissingFileNamesTheMaskedSource)
{
    auto worker = make_worker(camera("file", "/nonexistent/user:secret@clip.mp4"));
    SignalLog log(*worker);
    worker->start();
    ASSERT_TRUE(wait_until([&] { return !log.statuses().empty(); }, 15000));
    EXPECT_EQ(log.statuses()[0].message, "Unable to open video source: ***:***@clip.mp4");
    EXPECT_TRUE(worker->stop());
}

TEST_F(StreamWorkerTest, PausedWorkerNeitherAnalysesNorRecordsNorEmits)
{
    auto worker = make_worker(camera("synthetic", "synthetic:workstation"));
    SignalLog log(*worker);
    worker->start();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= 2; }, 20000));
    worker->set_paused(true);
    QThread::msleep(200); // a pass in progress ends
    wait_until([] { return false; }, 50);
    const auto counted = worker->frame_counter();
    const auto emitted = log.frame_count();
    wait_until([] { return false; }, 400);
    EXPECT_EQ(worker->frame_counter(), counted);
    EXPECT_EQ(log.frame_count(), emitted);
    EXPECT_TRUE(worker->is_connected()) << "the source stays open";
    worker->set_paused(false);
    ASSERT_TRUE(wait_until([&] { return log.frame_count() > emitted + 2; }, 20000));
    EXPECT_TRUE(worker->stop());
}

TEST_F(StreamWorkerTest, ThrottlingSetsTheDisplayRateOnly)
{
    Camera slow = camera("synthetic", "");
    slow.fps = 12;
    auto worker = make_worker(slow);
    EXPECT_EQ(worker->fps_target(), 12);
    EXPECT_TRUE(worker->is_shown());
    worker->set_throttling(false, false);
    EXPECT_EQ(worker->fps_target(), 10);
    EXPECT_FALSE(worker->is_shown());
    worker->set_throttling(true, false);
    EXPECT_EQ(worker->fps_target(), 25);
    EXPECT_TRUE(worker->is_shown());
    Camera fast = camera("synthetic", "");
    fast.fps = 0;
    auto other = make_worker(fast);
    EXPECT_EQ(other->fps_target(), 30);
    other->set_throttling(false, true);
    EXPECT_EQ(other->fps_target(), 30);
}

TEST_F(StreamWorkerTest, CameraWithoutIdProcessesFramesButEmitsAndRecordsNothing)
{
    Camera unsaved = camera("synthetic", "synthetic:workstation");
    unsaved.id.reset();
    auto worker = make_worker(unsaved);
    EXPECT_FALSE(worker->has_recorder());
    SignalLog log(*worker);
    worker->start();
    ASSERT_TRUE(wait_until([&] { return worker->frame_counter() >= 5; }, 20000));
    EXPECT_TRUE(worker->stop());
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.frames().empty());
    EXPECT_TRUE(log.statuses().empty());
}

} // namespace
} // namespace qv::test
