// The attendance reset comes from the user-interface thread while the worker
// thread is inside process(): both must stay safe, and after the reset every
// person is voted in again before another sighting is written.
#include "test_pipeline_support.h"

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <thread>

namespace {

using namespace qv;
using namespace qv::test;

TEST_F(PipelineTest, ResetWhileAnotherThreadProcessesFrames)
{
    const Camera camera = stored_camera();
    Zone desk;
    desk.camera_id = *camera.id;
    desk.name = "Desk Row";
    desk.zone_type = "restricted"; // the alert path runs too
    desk.min_access_level = 3;
    desk.polygon_coords = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};
    db_->add_zone(desk);
    const auto walker = enrol("Walker", kWalker);
    auto pipeline = pipeline_for(camera);
    // A smaller frame keeps the detector quick enough for many passes.
    cv::Mat photo;
    cv::resize(read_face_photo(kWalker), photo, {}, 0.5, 0.5);
    const cv::Mat frame = frame_with_photo({640, 480}, photo, {150, 60});

    std::atomic<bool> worker_done{false};
    std::atomic<int> frames{0};
    std::thread worker([&] {
        for (int i = 0; i < 60; ++i) {
            advance(0.2);
            const PipelineResult result = pipeline->process(frame, i % 7 != 6);
            EXPECT_EQ(result.annotated.size(), frame.size());
            frames.fetch_add(1);
        }
        worker_done = true;
    });
    int resets = 0;
    while (!worker_done) {
        pipeline->reset_tracks();
        ++resets;
        pipeline->reload_zones();
        std::this_thread::sleep_for(std::chrono::milliseconds(resets % 3 == 0 ? 1 : 15));
    }
    worker.join();
    EXPECT_EQ(frames.load(), 60);
    EXPECT_GT(resets, 1);

    // Quiet now: after a reset the next frame only starts a vote, and writes nothing.
    pipeline->reset_tracks();
    const int rows_before = attendance_rows();
    const std::string seconds_before =
        db_.scalar("SELECT COALESCE(SUM(total_active_seconds), 0) FROM attendance");
    advance(2.0);
    const PipelineResult first = pipeline->process(frame, true);
    ASSERT_EQ(first.tracks.size(), 1u);
    EXPECT_FALSE(first.tracks[0].current_employee_id.has_value());
    EXPECT_TRUE(first.alerts.empty());
    EXPECT_EQ(attendance_rows(), rows_before);
    EXPECT_EQ(db_.scalar("SELECT COALESCE(SUM(total_active_seconds), 0) FROM attendance"), seconds_before);
    until_identified(*pipeline, frame, walker);
}

} // namespace
