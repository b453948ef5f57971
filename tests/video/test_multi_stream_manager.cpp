// The manager that owns every camera's worker: reconciliation by mode,
// replacement, visibility throttling, the track reset while workers run and
// the relay of frames to a window that falls behind.

#include "video/multi_stream_manager.h"

#include "storage/storage_manager.h"
#include "support/event_loop.h"
#include "support/stream_servers.h"
#include "support/test_cameras.h"
#include "support/test_database.h"
#include "video/stream_worker.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace qv::test {
namespace {

class ManagerTest : public ::testing::Test {
protected:
    ManagerTest()
    {
        // The program has its application before its manager (whose rate timer needs the event loop).
        ensure_core_application();
        // Only the cameras a test adds are active; nothing is recorded.
        deactivate_all_cameras(db_.db());
        db_->set_setting("storage_recording_enabled", "false");
        storage_ = std::make_unique<StorageManager>(db_.db());
        manager_ = std::make_unique<MultiStreamManager>(db_.db(), storage_.get());
    }
    ~ManagerTest() override { manager_.reset(); }

    std::int64_t add(const std::string& name, const std::string& mode, bool active = true)
    {
        return add_synthetic_camera(db_.db(), name, mode, active);
    }

    TestDatabase db_;
    std::unique_ptr<StorageManager> storage_;
    std::unique_ptr<MultiStreamManager> manager_;
};

using Ids = std::vector<std::int64_t>;

TEST_F(ManagerTest, SwitchingModeStopsOtherCamerasAndKeepsTheWorkersThatStay)
{
    const auto a = add("Office A", "office");
    const auto b = add("Office B", "office");
    const auto c = add("Retail C", "retail");
    add("Office D (inactive)", "office", false);

    manager_->start_all_active_cameras("office");
    EXPECT_EQ(manager_->running_camera_ids(), (Ids{a, b}));
    StreamWorker* kept = manager_->worker(b);

    // B moves to retail: switching to retail keeps B's worker, stops A, starts C.
    const auto cameras = db_->get_cameras();
    Camera moved = *std::find_if(cameras.begin(), cameras.end(), [&](const Camera& cam) { return cam.id == b; });
    moved.mode = "retail";
    db_->update_camera(moved);
    manager_->start_all_active_cameras("retail");
    EXPECT_EQ(manager_->running_camera_ids(), (Ids{b, c}));
    EXPECT_EQ(manager_->worker(b), kept);
    EXPECT_EQ(manager_->worker(a), nullptr);

    manager_->start_all_active_cameras(std::nullopt); // every mode
    EXPECT_EQ(manager_->running_camera_ids(), (Ids{a, b, c}));
    manager_->stop_all();
    EXPECT_TRUE(manager_->running_camera_ids().empty());
}

TEST_F(ManagerTest, StartCameraReplacesAnExistingWorkerAndIgnoresUnsavedCameras)
{
    const auto a = add("Office A", "office");
    manager_->start_all_active_cameras("office");
    StreamWorker* first = manager_->worker(a);
    ASSERT_NE(first, nullptr);
    manager_->start_camera(db_->get_cameras(true, std::string("office")).front());
    EXPECT_NE(manager_->worker(a), nullptr);
    EXPECT_TRUE(manager_->worker(a)->isRunning());

    Camera unsaved;
    unsaved.name = "Unsaved";
    manager_->start_camera(unsaved);
    EXPECT_EQ(manager_->running_camera_ids(), (Ids{a}));
    manager_->stop_camera(12345); // no such worker: nothing happens
}

TEST_F(ManagerTest, VisibilityThrottlesEveryWorker)
{
    const auto a = add("Office A", "office");
    const auto b = add("Office B", "office");
    const auto c = add("Office C", "office");
    manager_->start_all_active_cameras("office");

    manager_->update_camera_visibility(a, {b});
    EXPECT_TRUE(manager_->worker(a)->is_shown());
    EXPECT_TRUE(manager_->worker(b)->is_shown());
    EXPECT_FALSE(manager_->worker(c)->is_shown());
    EXPECT_EQ(manager_->worker(c)->fps_target(), 10);

    manager_->update_camera_visibility(std::nullopt, {});
    for (const auto id : {a, b, c}) {
        EXPECT_FALSE(manager_->worker(id)->is_shown()) << id;
        EXPECT_EQ(manager_->worker(id)->fps_target(), 10) << id;
    }
}

TEST_F(ManagerTest, TrackResetAndZoneReloadWhileWorkersRun)
{
    const auto a = add("Office A", "office");
    const auto b = add("Office B", "office");
    manager_->start_all_active_cameras("office");
    manager_->update_camera_visibility(a, {a, b});

    // The user-interface thread resets and reloads while both workers process frames.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until) {
        manager_->reset_all_camera_tracks();
        manager_->reload_zones(rounds % 2 ? std::optional<std::int64_t>(a) : std::nullopt);
        manager_->reload_zones(99999); // no such worker: every worker reloads
        ++rounds;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(rounds, 10);
    EXPECT_GT(manager_->worker(a)->frame_counter(), 0u);
    manager_->set_all_paused(true);
    EXPECT_TRUE(manager_->worker(b)->is_paused());
}

TEST_F(ManagerTest, AWindowThatFellBehindGetsTheNewestFrameInsteadOfTheBacklog)
{
    ensure_core_application();
    const auto a = add("Office A", "office");
    const auto b = add("Office B", "office");
    std::map<qint64, int> relayed;
    QObject::connect(manager_.get(), &MultiStreamManager::frame_received,
                     [&](qint64 camera_id, const cv::Mat&, const std::vector<Track>&) { ++relayed[camera_id]; });
    manager_->start_all_active_cameras("office");
    StreamWorker* worker_a = manager_->worker(a);

    // The window's thread is busy: camera A's worker reads and analyses twenty
    // frames meanwhile, but queues no more than two for the window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (worker_a->frame_counter() < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(worker_a->frame_counter(), 20u);
    EXPECT_LE(worker_a->frames_emitted(), std::uint64_t(MultiStreamManager::kFramesInFlight))
        << "frames queued for a window that takes none";

    // One pass over the queue: at most the newest frames get through, not a backlog.
    QCoreApplication::processEvents();
    EXPECT_LE(relayed[a], MultiStreamManager::kFramesInFlight);

    // Once the window keeps up, every camera's frames flow again.
    const int before = relayed[a];
    EXPECT_TRUE(process_events_until([&] { return relayed[a] > before + 5 && relayed[b] > 5; }));

    // Frames still queued from a stopped worker are not relayed.
    manager_->stop_camera(a);
    const int after_stop = relayed[a];
    QCoreApplication::processEvents();
    EXPECT_EQ(relayed[a], after_stop);
}

TEST_F(ManagerTest, EveryCameraReportsItsAnalysedRateAndAStoppedManagerLeavesNoAnalysisRunning)
{
    ensure_core_application();
    const auto a = add("Office A", "office");
    const auto b = add("Office B", "office");
    std::map<qint64, double> rates;
    QObject::connect(manager_.get(), &MultiStreamManager::analysis_rate_changed,
                     [&](qint64 camera_id, double fps) { rates[camera_id] = fps; });
    manager_->start_all_active_cameras("office");
    EXPECT_GE(manager_->analysis_pool().thread_count(), 1);

    EXPECT_TRUE(process_events_until([&] { return rates[a] > 0.0 && rates[b] > 0.0; }))
        << "a: " << rates[a] << ", b: " << rates[b];
    for (const auto id : {a, b})
        EXPECT_LE(rates[id], 35.0) << "more analysed frames than the camera gives, camera " << id;

    manager_->stop_all();
    EXPECT_TRUE(manager_->running_camera_ids().empty());
    EXPECT_EQ(manager_->analysis_pool().jobs_in_flight(), 0);
}

} // namespace
} // namespace qv::test
