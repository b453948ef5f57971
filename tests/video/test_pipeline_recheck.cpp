// Analysing only where the answer can change changes no outcome: the
// demonstration scenes, played frame by frame through a real camera's
// pipeline with the detector gated by motion and a locked track's face
// recognised only at its re-check, clock in the same people with the same
// statuses as when the whole picture is searched and every face recognised on
// every frame, with far fewer recogniser runs and detector pixels.
#include "test_pipeline_support.h"

#include "database/sqlite_statement.h"
#include "video/motion_gate.h"
#include "vision/synthetic_stream.h"

#include <opencv2/imgcodecs.hpp>

#include <map>
#include <set>

namespace {

using namespace qv;
using namespace qv::test;

namespace fs = std::filesystem;

const fs::path kDemoFaces = fs::path(QV_SOURCE_DIR) / "assets" / "demo_faces";

struct SceneOutcome {
    std::set<std::string> people_seen;                  // every name a track held
    std::map<std::int64_t, std::string> attendance;     // employee -> "status first_seen check_out"
    std::uint64_t recognitions = 0;
    std::uint64_t whole_passes = 0;
};

struct Analysis {
    bool motion_gated;
    double recheck_seconds;
};
constexpr Analysis kFullAnalysis{false, 0.0};
constexpr Analysis kGatedAnalysis{true, 1.0};

class PipelineRecheck : public PipelineTest {
protected:
    PipelineRecheck()
    {
        for (const char* stem : {"avery_sample", "blake_sample", "casey_sample", "face_sample_2"})
            enrol_demo(stem);
        // Clock-outs by gaze are part of the outcome; the scenes hold stops long enough for them.
        db_->set_setting("gaze_checkout_seconds", "3");
    }

    void enrol_demo(const std::string& stem)
    {
        const fs::path photo = kDemoFaces / (stem + ".jpg");
        const auto vector = enrolment_engine_->extract_embedding_from_image(cv::imread(photo.string()));
        ASSERT_TRUE(vector.has_value()) << photo;
        Employee employee;
        employee.code = "EMP-" + stem;
        employee.name = stem;
        employee.access_level = 1;
        employee.embedding = encode_face_vectors(*vector);
        db_->add_employee(employee);
    }

    // Plays `seconds` of the scene at 8 frames a second through a fresh pipeline
    // of a real camera, from 10:00 on a fresh day's ledger.
    SceneOutcome play(const std::string& scene, Analysis analysis, double seconds)
    {
        Statement(db_->get_connection(), "DELETE FROM attendance").run();
        Statement(db_->get_connection(), "DELETE FROM cloud_sync_queue").run();
        db_->set_setting("face_recheck_seconds", std::to_string(analysis.recheck_seconds));
        // The scenes' drawn faces are small and soft: the clock-event quality
        // gate is opened wide, so the comparison is of the analyses alone.
        for (const auto& [key, value] : {std::pair{"clock_face_min_height_px", "16"}, {"clock_face_min_sharpness", "0"},
                                         {"clock_face_min_score", "0"}, {"clock_face_max_yaw_degrees", "90"},
                                         {"clock_face_max_pitch_degrees", "90"}})
            db_->set_setting(key, value);
        at("2026-12-02", "10:00:00");
        const Camera camera = stored_camera("rtsp", "Scene Cam " + scene + std::to_string(analysis.motion_gated));
        auto pipeline = pipeline_for(camera);
        pipeline->set_motion_gated(analysis.motion_gated);
        SyntheticCCTVStream stream(*camera.id, scene, 1280, 720, kDemoFaces);

        SceneOutcome outcome;
        const int frames = static_cast<int>(seconds * 8);
        for (int i = 0; i < frames; ++i) {
            advance(0.125);
            const PipelineResult result = pipeline->process(stream.get_frame(), true);
            for (const Track& track : result.tracks)
                if (track.current_employee_id)
                    outcome.people_seen.insert(track.current_name);
        }
        outcome.recognitions = pipeline->recognitions();
        outcome.whole_passes = pipeline->motion_gate().whole_passes();
        for (const AttendanceRecord& row : db_->get_attendance_records())
            outcome.attendance[row.employee_id] = row.status + " " + row.first_seen + " " + row.check_out;
        return outcome;
    }
};

TEST_F(PipelineRecheck, SameClockInsPeopleAndStatusesAsFullAnalysis)
{
    const struct {
        const char* scene;
        double seconds;
    } scenes[] = {
        {"office_workstation", 12.0}, // one standing at a desk, one walking past
        {"office_entrance", 8.0},     // two crossing the door
    };
    for (const auto& c : scenes) {
        SCOPED_TRACE(c.scene);
        const SceneOutcome every_frame = play(c.scene, kFullAnalysis, c.seconds);
        const SceneOutcome rechecked = play(c.scene, kGatedAnalysis, c.seconds);
        EXPECT_FALSE(every_frame.attendance.empty()) << "the scene must clock somebody in";
        EXPECT_EQ(rechecked.attendance, every_frame.attendance);
        EXPECT_EQ(rechecked.people_seen, every_frame.people_seen);
        EXPECT_LT(rechecked.recognitions * 2, every_frame.recognitions)
            << "locked tracks must skip most recognitions";
        EXPECT_LT(rechecked.whole_passes * 2, every_frame.whole_passes)
            << "most frames search only moving regions and live tracks";
    }
}

} // namespace
