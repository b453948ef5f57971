// The analysis budget shared by every camera: busy cameras take most of it,
// idle ones keep their floor rate, a camera's newest frame replaces the one
// waiting, one job per camera at a time, and a stopped pool runs nothing.

#include "video/analysis_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

cv::Mat numbered_frame(int number) { return cv::Mat(1, 1, CV_32SC1, cv::Scalar(number)); }
// The capture time of frame `number`, so a job can tell which frame's time it got.
QDateTime numbered_time(int number) { return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000 + number); }

// A camera for the pool: its job stands for an analysis of a given cost and
// says whether the camera is busy; it also records how many of its jobs ran
// at once.
struct FakeCamera {
    bool busy = false;
    std::chrono::milliseconds cost{0};
    std::atomic<int> inside{0};
    std::atomic<int> most_inside{0};
    AnalysisFeed feed;

    AnalysisPool::Job job()
    {
        return [this](const cv::Mat&, const QDateTime&) {
            const int now_inside = ++inside;
            int seen = most_inside.load();
            while (now_inside > seen && !most_inside.compare_exchange_weak(seen, now_inside)) {
            }
            std::this_thread::sleep_for(cost); // the analysis's cost
            --inside;
            return busy;
        };
    }
};

struct ShareCase {
    int threads;
    int busy;
    int idle;
    double idle_fps;
};

class AnalysisShares : public ::testing::TestWithParam<ShareCase> {};

// Every camera always has a new frame (a camera at 200 fps), so the pool is
// saturated by the busy ones; counts over a few seconds with wide margins.
TEST_P(AnalysisShares, BusyCamerasTakeMostAndEveryIdleCameraKeepsItsFloor)
{
    const ShareCase c = GetParam();
    AnalysisPool pool(c.threads, c.idle_fps);
    std::vector<std::unique_ptr<FakeCamera>> cameras;
    for (int i = 0; i < c.busy + c.idle; ++i) {
        auto camera = std::make_unique<FakeCamera>();
        camera->busy = i < c.busy;
        camera->cost = camera->busy ? 15ms : 1ms;
        camera->feed = pool.open_feed("camera " + std::to_string(i), camera->job());
        cameras.push_back(std::move(camera));
    }
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int frame = 0; !stop.load(); ++frame) {
            for (auto& camera : cameras)
                camera->feed.submit(numbered_frame(frame), numbered_time(frame));
            std::this_thread::sleep_for(5ms); // the cameras' frame interval
        }
    });
    const auto start = Clock::now();
    std::this_thread::sleep_for(3s); // the span the shares are counted over
    std::vector<std::uint64_t> analysed;
    for (auto& camera : cameras)
        analysed.push_back(camera->feed.analysed());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    feeder.join();
    pool.stop();

    const auto busy_begin = analysed.begin();
    const auto idle_begin = analysed.begin() + c.busy;
    const std::uint64_t least_busy = *std::min_element(busy_begin, idle_begin);
    const std::uint64_t most_busy = *std::max_element(busy_begin, idle_begin);
    const double floor_frames = c.idle_fps * seconds;
    for (int i = c.busy; i < c.busy + c.idle; ++i) {
        EXPECT_GE(analysed[i], floor_frames / 2) << "idle camera " << i << " starved";
        EXPECT_LE(analysed[i], floor_frames + 3) << "idle camera " << i << " took more than its floor";
        EXPECT_GT(least_busy, 2 * analysed[i]) << "busy cameras are served first";
    }
    EXPECT_GE(least_busy * 2, most_busy) << "busy cameras share alike";
    for (auto& camera : cameras)
        EXPECT_EQ(camera->most_inside.load(), 1) << "one job per camera at a time";
}

INSTANTIATE_TEST_SUITE_P(Pools, AnalysisShares,
                         ::testing::Values(ShareCase{1, 1, 3, 4.0}, ShareCase{1, 2, 4, 3.0},
                                           ShareCase{2, 3, 6, 2.0}));

TEST(AnalysisPool, ANewerFrameReplacesTheOneWaitingForItsTurn)
{
    AnalysisPool pool(1, 2.0);
    std::latch blocker_started(1);
    std::latch release_blocker(1);
    AnalysisFeed blocker = pool.open_feed("blocker", [&](const cv::Mat&, const QDateTime&) {
        blocker_started.count_down();
        release_blocker.wait();
        return true;
    });
    std::vector<int> seen;
    QDateTime seen_time;
    std::latch seen_one(1);
    AnalysisFeed camera = pool.open_feed("camera", [&](const cv::Mat& frame, const QDateTime& captured_at) {
        seen.push_back(frame.at<int>(0, 0));
        seen_time = captured_at;
        seen_one.count_down();
        return false;
    });

    blocker.submit(numbered_frame(0), numbered_time(0));
    blocker_started.wait(); // the only thread is busy: the camera's frames wait
    for (int frame = 1; frame <= 3; ++frame)
        camera.submit(numbered_frame(frame), numbered_time(frame));
    release_blocker.count_down();
    seen_one.wait();
    ASSERT_TRUE(camera.close(2s));
    EXPECT_EQ(seen, std::vector<int>{3});
    EXPECT_EQ(seen_time, numbered_time(3)) << "the frame analysed travels with its own capture time";
    EXPECT_EQ(camera.replaced(), 2u);
    EXPECT_EQ(camera.analysed(), 1u);
}

TEST(AnalysisPool, ClosingAFeedWaitsForItsJobAndAStoppedPoolRunsNothing)
{
    AnalysisPool pool(2, 2.0);
    std::latch job_started(1);
    std::latch release_job(1);
    std::atomic<int> runs{0};
    AnalysisFeed feed = pool.open_feed("camera", [&](const cv::Mat&, const QDateTime&) {
        ++runs;
        job_started.count_down();
        release_job.wait();
        return true;
    });
    feed.submit(numbered_frame(1), numbered_time(1));
    job_started.wait();
    EXPECT_EQ(pool.jobs_in_flight(), 1);
    EXPECT_FALSE(feed.close(20ms)) << "the job is still running";
    feed.submit(numbered_frame(2), numbered_time(2)); // closed: dropped
    release_job.count_down();
    EXPECT_TRUE(feed.close());
    EXPECT_EQ(pool.jobs_in_flight(), 0);

    EXPECT_EQ(pool.stop(), 0) << "no thread left behind";
    AnalysisFeed late = pool.open_feed("late", [&](const cv::Mat&, const QDateTime&) {
        ++runs;
        return true;
    });
    late.submit(numbered_frame(3), numbered_time(3));
    EXPECT_TRUE(late.close(0ms));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(late.analysed(), 0u);
}

TEST(AnalysisPool, AFailingJobCostsOneFrameAndTheCameraKeepsItsTurns)
{
    AnalysisPool pool(1, 2.0);
    std::atomic<int> runs{0};
    std::latch two_runs(2);
    AnalysisFeed feed = pool.open_feed("camera", [&](const cv::Mat&, const QDateTime&) -> bool {
        const int run = ++runs;
        if (run <= 2)
            two_runs.count_down();
        if (run == 1)
            throw std::runtime_error("model failed");
        return true;
    });
    feed.submit(numbered_frame(1), numbered_time(1));
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        while (!stop.load()) {
            feed.submit(numbered_frame(2), numbered_time(2));
            std::this_thread::sleep_for(5ms);
        }
    });
    two_runs.wait();
    stop = true;
    feeder.join();
    EXPECT_TRUE(feed.close(2s));
    EXPECT_GE(runs.load(), 2);
}

} // namespace
} // namespace qv::test
