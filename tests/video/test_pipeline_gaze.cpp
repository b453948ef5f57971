// Gaze clock-out through the whole pipeline: real faces judged a direct gaze
// by the real models, a stepped clock and the real ledger.
#include "test_pipeline_support.h"

namespace {

using namespace qv;
using namespace qv::test;

const Track* track_of(const PipelineResult& result, std::int64_t employee_id)
{
    for (const Track& track : result.tracks)
        if (track.current_employee_id == employee_id)
            return &track;
    return nullptr;
}

class PipelineGaze : public PipelineTest {
protected:
    // The stored default is 4 s; these tests use the pipeline's own 3.5 s.
    PipelineGaze() { db_->set_setting("gaze_checkout_seconds", "3.5"); }

    bool clocked_out(std::int64_t id) { return ledger_.is_clocked_out_on(id, now().date()); }
    int clock_out_events() { return count("SELECT COUNT(*) FROM cloud_sync_queue WHERE event_type = 'clock_out'"); }

    // `count` frames, each half a second after the previous one.
    void frames_every_half_second(FramePipeline& pipeline, const cv::Mat& frame, int count, bool analyse = true)
    {
        for (int i = 0; i < count; ++i) {
            advance(0.5);
            pipeline.process(frame, analyse);
        }
    }

    // Frames every `step` s until the ledger shows the clock-out; returns the
    // gaze time (from the frame that started the run) at which it happened,
    // or -1 after `max_frames`.
    double gaze_until_clock_out(FramePipeline& pipeline, const cv::Mat& frame, std::int64_t id, double step,
                                int max_frames = 40)
    {
        std::optional<double> start;
        for (int i = 0; i < max_frames; ++i) {
            const PipelineResult result = pipeline.process(frame, true);
            const double now = epoch_seconds();
            if (clocked_out(id))
                return start ? now - *start : 0.0;
            if (const Track* track = track_of(result, id); track && track->gaze_start_time && !start)
                start = *track->gaze_start_time;
            advance(step);
        }
        return -1.0;
    }
};

TEST_F(PipelineGaze, SteadyGazeClocksOutOnTheFirstFrameAtOrAfterTheTarget)
{
    struct Case {
        const char* target_setting;
        double step;
        double expected; // gaze seconds at the clock-out frame
    } cases[] = {
        {"3.5", 0.5, 3.5},
        {"3.5", 0.3, 3.6},
        {"3.5", 0.7, 3.5},
        {"2", 0.25, 2.0},
        {"not a number", 0.5, 4.0}, // the setting's default
    };
    const Camera camera = stored_camera();
    const auto gazer = enrol("Gazer", kGazer);
    const cv::Mat frame = frame_showing(kGazer);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target_setting) + " every " + std::to_string(c.step) + " s");
        db_.scalar("DELETE FROM attendance");
        db_->set_setting("gaze_checkout_seconds", c.target_setting);
        auto pipeline = pipeline_for(camera);
        EXPECT_NEAR(gaze_until_clock_out(*pipeline, frame, gazer, c.step), c.expected, 1e-3);
        EXPECT_EQ(row_of(gazer, "2026-12-02").status, "Half Day"); // clocked in at 10:00, a few seconds ago
    }
}

TEST_F(PipelineGaze, AClockOutIsWrittenOnceAndShownOnTheTrack)
{
    const Camera camera = stored_camera();
    const auto gazer = enrol("Gazer", kGazer);
    const cv::Mat frame = frame_showing(kGazer);
    auto pipeline = pipeline_for(camera);
    ASSERT_GT(gaze_until_clock_out(*pipeline, frame, gazer, 0.5), 0.0);
    const std::string check_out = row_of(gazer, "2026-12-02").check_out;

    for (int i = 0; i < 20; ++i) {
        advance(0.5);
        const PipelineResult result = pipeline->process(frame, true);
        const Track* track = track_of(result, gazer);
        ASSERT_NE(track, nullptr);
        EXPECT_TRUE(track->is_clocked_out);
        EXPECT_EQ(track->continuous_gaze_seconds, 0.0);
    }
    EXPECT_EQ(clock_out_events(), 1);
    EXPECT_EQ(row_of(gazer, "2026-12-02").check_out, check_out);
}

// The ledger plays no chime: the pipeline hands each committed clock-in and
// clock-out to its caller, once, for the window to sound.
TEST_F(PipelineGaze, EachClockInAndClockOutIsHandedToTheCallerOnce)
{
    const Camera camera = stored_camera();
    const auto gazer = enrol("Gazer", kGazer);
    const cv::Mat frame = frame_showing(kGazer);
    auto pipeline = pipeline_for(camera);
    std::vector<AttendanceChange> changes;
    for (int i = 0; i < 40; ++i) {
        const PipelineResult result = pipeline->process(frame, true);
        changes.insert(changes.end(), result.attendance.begin(), result.attendance.end());
        advance(0.5);
    }
    ASSERT_TRUE(clocked_out(gazer));
    EXPECT_EQ(changes, (std::vector<AttendanceChange>{{AttendanceChangeKind::ClockedIn, gazer},
                                                      {AttendanceChangeKind::ClockedOut, gazer}}));
}

// A demonstration shows an enrolled face for long enough to clock it in and,
// by gaze, out again: nothing reaches that person's day, but the zone alert
// still shows on the live view.
TEST_F(PipelineGaze, ASyntheticCameraNeverWritesTheLedger)
{
    const Camera camera = stored_camera("synthetic", "Demo Office");
    Zone vault;
    vault.camera_id = *camera.id;
    vault.name = "Server Vault";
    vault.zone_type = "restricted";
    vault.polygon_coords = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};
    vault.min_access_level = 3;
    db_->add_zone(vault);
    const auto gazer = enrol("Gazer", kGazer);
    auto pipeline = pipeline_for(camera);
    const cv::Mat frame = frame_showing(kGazer);

    int alerts = static_cast<int>(until_identified(*pipeline, frame, gazer).alerts.size());
    std::vector<AttendanceChange> changes;
    for (int i = 0; i < 30; ++i) { // 15 s of steady gaze, four times the target
        advance(0.5);
        const PipelineResult result = pipeline->process(frame, true);
        changes.insert(changes.end(), result.attendance.begin(), result.attendance.end());
        alerts += static_cast<int>(result.alerts.size());
    }
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(attendance_rows(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_queue WHERE event_type IN ('clock_in', 'clock_out')"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clock_evidence"), 0);
    EXPECT_GE(alerts, 1);
}

TEST_F(PipelineGaze, APersonWhoseClockOutIsUndoneIsOpenAgain)
{
    const Camera camera = stored_camera();
    const auto gazer = enrol("Gazer", kGazer);
    auto pipeline = pipeline_for(camera);
    const cv::Mat frame = frame_showing(kGazer);
    until_identified(*pipeline, frame, gazer);

    // Clocked out elsewhere (another camera): the track follows the ledger.
    ledger_.clock_out(gazer, now());
    advance(0.5);
    const Track* track = nullptr;
    PipelineResult result = pipeline->process(frame, true);
    ASSERT_NE(track = track_of(result, gazer), nullptr);
    EXPECT_TRUE(track->is_clocked_out);

    // An administrator re-opens the day: on the next frame the track is open
    // and a fresh gaze run clocks the person out again.
    db_.scalar("UPDATE attendance SET check_out = '', status = 'Present (Excused)'");
    advance(0.5);
    result = pipeline->process(frame, true);
    ASSERT_NE(track = track_of(result, gazer), nullptr);
    EXPECT_FALSE(track->is_clocked_out);
    EXPECT_TRUE(track->gaze_start_time.has_value());
    EXPECT_NEAR(gaze_until_clock_out(*pipeline, frame, gazer, 0.5), 3.5, 1e-3);
    EXPECT_EQ(clock_out_events(), 2);
}

TEST_F(PipelineGaze, AGazeInterruptedByAHiddenCameraStartsAgain)
{
    const Camera camera = stored_camera();
    const auto gazer = enrol("Gazer", kGazer);
    auto pipeline = pipeline_for(camera);
    const cv::Mat frame = frame_showing(kGazer);
    until_identified(*pipeline, frame, gazer);
    frames_every_half_second(*pipeline, frame, 4); // 2 s of gaze
    frames_every_half_second(*pipeline, frame, 10, false); // 5 s hidden: nobody judged the gaze
    advance(0.5);
    const PipelineResult back = pipeline->process(frame, true);
    EXPECT_FALSE(clocked_out(gazer));
    ASSERT_NE(track_of(back, gazer), nullptr);
    EXPECT_EQ(track_of(back, gazer)->continuous_gaze_seconds, 0.0);
    EXPECT_NEAR(gaze_until_clock_out(*pipeline, frame, gazer, 0.5), 3.5, 1e-3);
}

TEST_F(PipelineGaze, ClockOutNeedsADirectGazeWhateverTheTarget)
{
    const Camera camera = stored_camera();
    const auto walker = enrol("Walker", kWalker);
    db_->set_setting("gaze_checkout_seconds", "0");
    auto pipeline = pipeline_for(camera);
    const cv::Mat frame = frame_showing(kWalker);
    until_identified(*pipeline, frame, walker);
    frames_every_half_second(*pipeline, frame, 10);
    EXPECT_FALSE(clocked_out(walker));
}

// The ledger refuses the clock-out: the failure is one line, the track stays
// open, and the next frame of the same gaze tries again.
TEST_F(PipelineGaze, AFailedClockOutIsLoggedAndRetried)
{
    const Camera camera = stored_camera();
    const auto gazer = enrol("Gazer", kGazer);
    auto pipeline = pipeline_for(camera);
    const cv::Mat frame = frame_showing(kGazer);
    db_.scalar("CREATE TRIGGER no_leaving BEFORE UPDATE OF check_out ON attendance "
               "WHEN NEW.check_out != '' BEGIN SELECT RAISE(ABORT, 'ledger is read-only'); END");

    testing::internal::CaptureStdout();
    EXPECT_LT(gaze_until_clock_out(*pipeline, frame, gazer, 0.5, 12), 0.0);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[StreamWorker] Error during the clock-out: "), std::string::npos) << log;
    EXPECT_NE(log.find("ledger is read-only"), std::string::npos);

    db_.scalar("DROP TRIGGER no_leaving");
    advance(0.5);
    const PipelineResult result = pipeline->process(frame, true);
    EXPECT_TRUE(clocked_out(gazer));
    ASSERT_NE(track_of(result, gazer), nullptr);
    EXPECT_TRUE(track_of(result, gazer)->is_clocked_out);
}

} // namespace
