// The stream worker on real network cameras served on 127.0.0.1: RTSP and
// HTTP MJPEG streaming, a camera that goes away and comes back, a hung
// camera, recording across a reconnection, and stopping.

#include "config/constants.h"
#include "support/temp_dir.h"
#include "support/test_cameras.h"
#include "vision/test_face_support.h"
#include "test_stream_worker_support.h"
#include "utils/clock.h"
#include "video/no_signal_frame.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace qv::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class NetworkStreamWorkerTest : public StreamWorkerTest,
                                public ::testing::WithParamInterface<StreamServer::Kind> {};

TEST_P(NetworkStreamWorkerTest, StreamsTheLiveCamera)
{
    StreamServer server(GetParam(), free_local_port());
    ASSERT_TRUE(server.start());
    auto worker = make_worker(camera("rtsp", server.url()));
    SignalLog log(*worker);
    const auto started = steady_clock::now();
    worker->start();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= 10; }, 20000));
    std::cout << "[ measure  ] open + first frames: "
              << std::chrono::duration_cast<milliseconds>(log.statuses().front().at - started).count() << " ms\n";
    EXPECT_TRUE(has_status(log, true, "Connected & Streaming"));
    for (const FrameSeen& seen : log.frames())
        EXPECT_EQ(seen.frame.size(), cv::Size(640, 360));
    EXPECT_TRUE(worker->stop());
}

// The camera goes away mid-stream and comes back on the same port.
TEST_P(NetworkStreamWorkerTest, LostCameraShowsNoSignalWithRisingAttemptsUntilItReconnects)
{
    auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0)));
    ScopedClock scoped(clock);
    StreamServer server(GetParam(), free_local_port());
    ASSERT_TRUE(server.start());
    const Camera cam = camera("rtsp", server.url());
    auto worker = make_worker(cam);
    SignalLog log(*worker);
    worker->start();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= 5; }, 20000));

    server.stop();
    const auto killed = steady_clock::now();
    const std::string lost = "Stream timeout / RTSP camera unreachable";
    ASSERT_TRUE(wait_until([&] { return has_status(log, false, lost); }, 5000));
    std::cout << "[ measure  ] loss detected after "
              << std::chrono::duration_cast<milliseconds>(log.statuses().back().at - killed).count() << " ms\n";
    const std::size_t lost_at = log.frame_count();
    // Attempt #1 at once, attempt #2 after 3 s (the camera is still down, so
    // its message is the failed pre-check).
    ASSERT_TRUE(wait_until([&] { return worker->retry_count() >= 2 && log.frame_count() >= lost_at + 2; }, 10000));

    ASSERT_TRUE(server.start());
    const auto back = steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return has_status(log, true, "Reconnected & Streaming"); }, 10000));
    std::cout << "[ measure  ] reconnected " << std::chrono::duration_cast<milliseconds>(log.statuses().back().at - back).count()
              << " ms after the camera came back\n";
    const std::size_t reconnected_at = log.frame_count();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= reconnected_at + 5; }, 10000));
    EXPECT_TRUE(worker->stop());

    // Every no-signal frame is exactly the one for its message and attempt.
    std::vector<int> attempts;
    const std::string down = "Host 127.0.0.1:" + std::to_string(server.port()) + " unreachable / offline";
    const auto frames = log.frames();
    for (std::size_t i = lost_at - 1; i < frames.size(); ++i) {
        const cv::Mat& frame = frames[i].frame;
        if (!is_no_signal(frame))
            continue;
        for (int attempt = 0; attempt <= worker->retry_count(); ++attempt)
            for (const std::string& message : {lost, down})
                if (cv::norm(frame, make_no_signal_frame(cam, message, attempt), cv::NORM_INF) == 0.0)
                    attempts.push_back(attempt);
    }
    ASSERT_GE(attempts.size(), 3U);
    EXPECT_EQ(attempts[0], 0) << "the frame sent when the loss is noticed";
    for (std::size_t i = 1; i < attempts.size(); ++i)
        EXPECT_EQ(attempts[i], attempts[i - 1] + 1);
    EXPECT_FALSE(is_no_signal(log.frames().back().frame));
}

INSTANTIATE_TEST_SUITE_P(Servers, NetworkStreamWorkerTest,
                         ::testing::Values(StreamServer::Kind::Rtsp, StreamServer::Kind::Mjpeg),
                         [](const auto& info) { return info.param == StreamServer::Kind::Rtsp ? "Rtsp" : "Mjpeg"; });

TEST_F(StreamWorkerTest, UnreachableHostFailsWithinAboutOneAndAHalfSeconds)
{
    const int closed = free_local_port();
    auto worker = make_worker(camera("rtsp", "rtsp://admin:secret@127.0.0.1:" + std::to_string(closed) + "/live"));
    SignalLog log(*worker);
    const auto started = steady_clock::now();
    worker->start();
    ASSERT_TRUE(wait_until([&] { return !log.statuses().empty(); }, 5000));
    EXPECT_LT(log.statuses()[0].at - started, milliseconds(1500 + 1000));
    EXPECT_EQ(log.statuses()[0].message, "Host 127.0.0.1:" + std::to_string(closed) + " unreachable / offline");
    EXPECT_TRUE(worker->stop());
}

TEST_F(StreamWorkerTest, HungCameraCountsAsLostAndStopStillEndsEveryThread)
{
    StreamServer server(StreamServer::Kind::Mjpeg, free_local_port());
    ASSERT_TRUE(server.start());
    auto worker = make_worker(camera("http", server.url()));
    SignalLog log(*worker);
    worker->start();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= 5; }, 20000));
    server.freeze(); // the socket stays open, no data comes
    const auto frozen = steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return has_status(log, false, "Stream timeout / RTSP camera unreachable"); }, 8000));
    std::cout << "[ measure  ] hang detected after "
              << std::chrono::duration_cast<milliseconds>(log.statuses().back().at - frozen).count() << " ms\n";

    // While the reconnection opens against the hung camera, stop() may find
    // the thread inside a 2.5 s capture call: it returns anyway, and the
    // thread ends by the capture time-out.
    ASSERT_TRUE(wait_until([&] { return worker->retry_count() >= 1; }, 5000));
    const auto stop_start = steady_clock::now();
    worker->stop();
    EXPECT_LT(steady_clock::now() - stop_start, milliseconds(600 + 650 + 500));
    EXPECT_TRUE(wait_until([&] { return worker->isFinished(); }, 6000));
    server.thaw();
}

TEST_F(StreamWorkerTest, RecordingResumesAfterReconnection)
{
    StreamServer server(StreamServer::Kind::Mjpeg, free_local_port());
    ASSERT_TRUE(server.start());
    auto worker = make_worker(camera("http", server.url()));
    SignalLog log(*worker);
    worker->start();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= 40; }, 30000));
    server.stop();
    // The lost connection stops the recorder, which closes and indexes the chunk.
    ASSERT_TRUE(wait_until([&] { return db->get_recordings(7).size() >= 1; }, 10000));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(wait_until([&] { return has_status(log, true, "Reconnected & Streaming"); }, 10000));
    const std::size_t from = log.frame_count();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= from + 40; }, 30000));
    EXPECT_TRUE(worker->stop());
    const auto recordings = db->get_recordings(7);
    ASSERT_EQ(recordings.size(), 2U) << "a chunk before the loss and one after the reconnection";
    for (const auto& entry : recordings) {
        EXPECT_TRUE(std::filesystem::exists(entry.file_path)) << entry.file_path;
        EXPECT_GT(entry.file_size, 0);
    }
    EXPECT_NE(recordings[0].file_path, recordings[1].file_path);
}

TEST_F(StreamWorkerTest, StopEndsEveryThreadWithinItsTimeOutsTwentyTimesInARow)
{
    StreamServer server(StreamServer::Kind::Mjpeg, free_local_port());
    ASSERT_TRUE(server.start());
    const Camera cam = camera("http", server.url());
    auto run_once = [&](int round) {
        auto worker = make_worker(cam);
        SignalLog log(*worker);
        worker->start();
        ASSERT_TRUE(wait_until([&] { return log.frame_count() >= 2; }, 20000)) << "round " << round;
        const auto stop_start = steady_clock::now();
        EXPECT_TRUE(worker->stop()) << "round " << round;
        const auto took = steady_clock::now() - stop_start;
        EXPECT_LT(took, milliseconds(600 + 650)) << "round " << round;
        EXPECT_TRUE(worker->isFinished()) << "round " << round;
        EXPECT_FALSE(worker->has_recorder()) << "round " << round;
        if (round == 1)
            std::cout << "[ measure  ] stop took " << std::chrono::duration_cast<milliseconds>(took).count() << " ms\n";
    };
    run_once(0); // warms up the libraries' own thread pools
    const int threads_before = thread_count();
    for (int round = 1; round <= 20; ++round)
        run_once(round);
    EXPECT_TRUE(wait_until([&] { return thread_count() <= threads_before; }, 3000))
        << thread_count() << " threads, " << threads_before << " before";
    auto recorder = storage->get_recorder(7, "Dock Gate");
    EXPECT_FALSE(recorder->is_running());
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

// The recorder takes every frame the camera sends, whatever the analysis
// costs: before, a 15 fps camera was written one frame per worker pass.
TEST_F(StreamWorkerTest, NetworkCameraIsRecordedAtItsOwnRateWhileTheAnalysisGoesAtItsOwn)
{
    ProgramFolderWithModels program;
    TempDir dir;
    const auto clip = dir / "fifteen.mp4";
    ASSERT_TRUE(make_h264_clip(clip, 320, 240, 15, 30));
    StreamServer server(StreamServer::Kind::Rtsp, free_local_port(), clip);
    ASSERT_TRUE(server.start());
    auto worker = make_worker(camera("rtsp", server.url(), 320, 240));
    SignalLog log(*worker);
    worker->start();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= 3; }, 30000));
    wait_until([] { return false; }, 8000);
    const auto analysed = worker->frame_counter();
    EXPECT_TRUE(worker->stop());

    const auto rows = db->get_recordings(7);
    ASSERT_EQ(rows.size(), 1u);
    cv::VideoCapture chunk(rows[0].file_path, cv::CAP_FFMPEG);
    std::vector<double> times_s;
    for (cv::Mat frame; chunk.read(frame);)
        times_s.push_back(chunk.get(cv::CAP_PROP_POS_MSEC) / 1000.0);
    const auto media = ffprobe_duration_seconds(rows[0].file_path);
    ASSERT_TRUE(media);
    EXPECT_GE(*media, 8.0);
    // The first seconds share the machine with the stream opening and the
    // face models' first run; from then on every frame the camera sends is kept.
    const double from = 2.0, to = *media - 1.0;
    const auto kept = std::count_if(times_s.begin(), times_s.end(), [&](double t) { return t >= from && t < to; });
    EXPECT_GE(kept, 0.9 * 15.0 * (to - from));
    EXPECT_LE(times_s.size(), 15.0 * *media + 2);
    std::cout << "[ measure  ] " << *media << " s of media: " << times_s.size() << " frames recorded ("
              << times_s.size() / *media << " fps; " << kept / (to - from) << " fps from 2 s on), " << analysed
              << " analysed (" << analysed / *media << " fps), "
              << storage->get_recorder(7, "Dock Gate")->dropped_frames() << " dropped by a full queue\n";
}

} // namespace
} // namespace qv::test
