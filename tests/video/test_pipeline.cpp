// The frame pipeline on real frames, the real face models and a real ledger:
// zones, sightings, hidden cameras and failures that must cost one frame.
#include "test_pipeline_support.h"

#include <opencv2/core.hpp>

namespace {

using namespace qv;
using namespace qv::test;

constexpr const char* kLisa = kWalker; // never a direct gaze: no clock-out gets in the way

// A zone over the whole frame.
Zone whole_frame_zone(std::int64_t camera_id, const std::string& name, const std::string& type, int min_level = 1)
{
    Zone zone;
    zone.camera_id = camera_id;
    zone.name = name;
    zone.zone_type = type;
    zone.polygon_coords = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};
    zone.min_access_level = min_level;
    return zone;
}

const Track* track_of(const PipelineResult& result, std::int64_t employee_id)
{
    for (const Track& track : result.tracks)
        if (track.current_employee_id == employee_id)
            return &track;
    return nullptr;
}

// Lisa, enrolled, identified by a real camera whose whole frame is a desk
// zone; `desk_seconds` is her workstation time at that point.
struct DeskScene {
    std::int64_t lisa;
    std::unique_ptr<FramePipeline> pipeline;
    cv::Mat frame;
    std::int64_t desk_seconds;
};

class PipelineAtDesk : public PipelineTest {
protected:
    DeskScene lisa_identified_at_her_desk()
    {
        const Camera camera = stored_camera();
        Zone desk = whole_frame_zone(*camera.id, "Desk Row", "workstation");
        db_->add_zone(desk);
        DeskScene scene{enrol("Lisa", kLisa), pipeline_for(camera), frame_showing(kLisa), 0};
        until_identified(*scene.pipeline, scene.frame, scene.lisa);
        scene.desk_seconds = row_of(scene.lisa, "2026-12-02").workstation_seconds;
        return scene;
    }
};

TEST_F(PipelineTest, WithoutStoredZonesEveryoneIsInTheGeneralCorridor)
{
    const Camera camera = stored_camera();
    const auto lisa = enrol("Lisa", kLisa);
    auto pipeline = pipeline_for(camera);
    const cv::Mat frame = frame_showing(kLisa);

    const PipelineResult result = until_identified(*pipeline, frame, lisa);
    const Track* track = track_of(result, lisa);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->current_zone_name, "General Corridor");
    EXPECT_EQ(track->current_zone_type, "general");
    const AttendanceRecord row = row_of(lisa, "2026-12-02");
    EXPECT_EQ(row.current_zone, "General Corridor");
    EXPECT_EQ(row.current_camera, "Lobby Cam");
    EXPECT_EQ(row.status, "Late (+60m)");

    // The emitted frame is a copy with the overlays; the input is untouched.
    ASSERT_EQ(result.annotated.size(), frame.size());
    EXPECT_GT(cv::norm(result.annotated, frame, cv::NORM_L1), 0.0);
    EXPECT_EQ(cv::norm(frame_showing(kLisa), frame, cv::NORM_INF), 0.0);
    EXPECT_NE(result.annotated.data, frame.data);
}

// Every sighting in a workstation zone adds one workstation second, so that
// column counts the sightings written.
TEST_F(PipelineTest, SightingsAreWrittenOncePerSecondPerTrackOnRealCamerasOnly)
{
    struct Case {
        const char* camera_type;
        double step;
        int frames;
        std::optional<int> sightings; // nothing: never clocked in
    } cases[] = {
        {"rtsp", 0.25, 12, 4}, // 3 s after the first sighting: at 0, 1, 2 and 3 s
        {"rtsp", 0.1, 25, 3},  // 2.5 s: at 0, 1 and 2 s
        {"file", 0.5, 4, 3},
        {"synthetic", 0.25, 12, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.camera_type) + " every " + std::to_string(c.step) + " s");
        const Camera camera = stored_camera(c.camera_type, "Cam " + std::to_string(++n));
        Zone desk = whole_frame_zone(*camera.id, "Desk Row", "workstation");
        db_->add_zone(desk);
        const auto person = enrol("Lisa" + std::to_string(n), kLisa);
        auto pipeline = pipeline_for(camera);
        const cv::Mat frame = frame_showing(kLisa);

        until_identified(*pipeline, frame, person);
        for (int i = 0; i < c.frames; ++i) {
            advance(c.step);
            pipeline->process(frame, true);
        }
        if (c.sightings) {
            EXPECT_EQ(row_of(person, "2026-12-02").workstation_seconds, *c.sightings);
        } else {
            EXPECT_EQ(attendance_rows(), 0);
        }
        db_.scalar("DELETE FROM attendance");
        db_.scalar("DELETE FROM employees");
    }
}

TEST_F(PipelineTest, AHiddenCameraOnlyPredictsAndWritesNothing)
{
    const Camera camera = stored_camera();
    Zone desk = whole_frame_zone(*camera.id, "Desk Row", "workstation");
    db_->add_zone(desk);
    const auto lisa = enrol("Lisa", kLisa);
    const cv::Mat frame = frame_showing(kLisa);

    // Faces that appear while the camera is hidden make no tracks and no rows.
    auto hidden = pipeline_for(camera);
    for (int i = 0; i < 20; ++i) {
        advance(0.5);
        EXPECT_TRUE(hidden->process(frame, false).tracks.empty());
    }
    EXPECT_EQ(attendance_rows(), 0);

    // A person tracked before the camera was hidden coasts for 60 frames,
    // without another sighting, and is gone on the 61st.
    auto pipeline = pipeline_for(camera);
    until_identified(*pipeline, frame, lisa);
    const std::int64_t written = row_of(lisa, "2026-12-02").workstation_seconds;
    for (int i = 1; i <= 61; ++i) {
        advance(0.5);
        const PipelineResult result = pipeline->process(frame, false);
        ASSERT_EQ(result.tracks.size(), i <= 60 ? 1u : 0u) << "hidden frame " << i;
        EXPECT_FALSE(result.annotated.empty());
    }
    EXPECT_EQ(row_of(lisa, "2026-12-02").workstation_seconds, written);
}

TEST_F(PipelineTest, ACameraWithoutAnIdStillAnalyses)
{
    Camera unsaved;
    unsaved.name = "Test Feed";
    unsaved.camera_type = "rtsp";
    const auto lisa = enrol("Lisa", kLisa);
    auto pipeline = pipeline_for(unsaved);
    const PipelineResult result = until_identified(*pipeline, frame_showing(kLisa), lisa);
    ASSERT_NE(track_of(result, lisa), nullptr);
    EXPECT_EQ(track_of(result, lisa)->current_zone_name, "General Corridor");
}

TEST_F(PipelineTest, EmptyAndOddFramesCostNothing)
{
    const Camera camera = stored_camera();
    enrol("Lisa", kLisa);
    auto pipeline = pipeline_for(camera);
    EXPECT_TRUE(pipeline->process(cv::Mat(), true).annotated.empty());
    for (const cv::Mat& odd : {cv::Mat(16, 16, CV_8UC3, cv::Scalar(9, 9, 9)), cv::Mat(1, 1, CV_8UC3),
                               cv::Mat(120, 160, CV_8UC1, cv::Scalar(40)), cv::Mat(64, 64, CV_8UC4)}) {
        const PipelineResult result = pipeline->process(odd, true);
        EXPECT_EQ(result.annotated.size(), odd.size());
        EXPECT_TRUE(result.tracks.empty());
    }
}

// A broken table makes every per-track call fail: each frame still comes
// back with its tracks, and once the table is back the ledger moves again.
TEST_F(PipelineAtDesk, ADatabaseFailureCostsAFrameNotTheCamera)
{
    auto [lisa, pipeline, frame, before] = lisa_identified_at_her_desk();

    db_.scalar("ALTER TABLE attendance RENAME TO attendance_away");
    for (int i = 0; i < 6; ++i) {
        advance(1.0);
        PipelineResult result;
        ASSERT_NO_THROW(result = pipeline->process(frame, true));
        EXPECT_NE(track_of(result, lisa), nullptr);
        EXPECT_EQ(result.annotated.size(), frame.size());
    }
    db_.scalar("ALTER TABLE attendance_away RENAME TO attendance");
    for (int i = 0; i < 3; ++i) {
        advance(1.0);
        pipeline->process(frame, true);
    }
    EXPECT_EQ(row_of(lisa, "2026-12-02").workstation_seconds, before + 3);
}

TEST_F(PipelineTest, ZoneAlertsOncePerTrackPerZonePerMinuteAndNotWhileVoting)
{
    const Camera camera = stored_camera();
    Zone vault = whole_frame_zone(*camera.id, "Server Vault", "restricted", 3);
    db_->add_zone(vault);
    const auto lisa = enrol("Lisa", kLisa, 1);
    auto pipeline = pipeline_for(camera);
    const cv::Mat frame = frame_showing(kLisa);

    // While the identity is being voted on, the name changes every frame and
    // no alert is raised.
    int frames_voting = 0;
    PipelineResult result = pipeline->process(frame, true);
    while (!track_of(result, lisa) && frames_voting < 10) {
        ++frames_voting;
        EXPECT_TRUE(result.alerts.empty()) << "voting frame " << frames_voting;
        advance(0.1);
        result = pipeline->process(frame, true);
    }
    ASSERT_NE(track_of(result, lisa), nullptr);
    EXPECT_GT(frames_voting, 0);
    ASSERT_EQ(result.alerts.size(), 1u);
    EXPECT_EQ(result.alerts[0].alert_type, "restricted_breach");
    EXPECT_EQ(result.alerts[0].camera_name, "Lobby Cam");
    EXPECT_TRUE(result.alerts[0].id.has_value());
    EXPECT_NE(result.alerts[0].message.find("Server Vault"), std::string::npos);

    // Standing on in the zone: nothing more until a minute has passed.
    int raised = 0;
    for (int second = 1; second <= 130; ++second) {
        advance(1.0);
        const auto alerts = pipeline->process(frame, true).alerts;
        raised += static_cast<int>(alerts.size());
        if (!alerts.empty())
            EXPECT_TRUE(second == 60 || second == 120) << "alert after " << second << " s";
    }
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM alerts"), 3);
}

TEST_F(PipelineAtDesk, ResetForgetsTracksSoEveryoneIsVotedInAgain)
{
    auto [lisa, pipeline, frame, before] = lisa_identified_at_her_desk();

    pipeline->reset_tracks();
    EXPECT_TRUE(pipeline->process(empty_scene(), false).tracks.empty());
    advance(2.0);
    const PipelineResult first = pipeline->process(frame, true);
    ASSERT_EQ(first.tracks.size(), 1u);
    EXPECT_FALSE(first.tracks[0].current_employee_id.has_value()); // voting again
    EXPECT_EQ(row_of(lisa, "2026-12-02").workstation_seconds, before);
    until_identified(*pipeline, frame, lisa);
    EXPECT_EQ(row_of(lisa, "2026-12-02").workstation_seconds, before + 1);
}

} // namespace
