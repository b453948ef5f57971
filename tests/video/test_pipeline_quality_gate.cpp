// The quality gate in front of a clock event, through the whole pipeline:
// fixture faces pasted into real frames, degraded as a camera degrades them,
// the real models and the real ledger.
#include "test_pipeline_support.h"

#include "support/posed_face_clip.h"
#include "video/face_quality_gate.h"
#include "video/recent_face_checks.h"

#include <opencv2/imgproc.hpp>

#include <set>

namespace {

using namespace qv;
using namespace qv::test;

// The photo scaled so that its face box is about `height` pixels high.
cv::Mat scaled_to_face_height(FaceEngine& engine, const cv::Mat& photo, int height)
{
    const auto faces = engine.detect_faces(photo);
    EXPECT_EQ(faces.size(), 1u);
    if (faces.empty())
        return {};
    const double scale = static_cast<double>(height) / faces.front().bbox.height;
    cv::Mat scaled;
    cv::resize(photo, scaled, {}, scale, scale, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return scaled;
}

cv::Mat blurred(const cv::Mat& photo, double sigma)
{
    cv::Mat out;
    cv::GaussianBlur(photo, out, {0, 0}, sigma);
    return out;
}

struct Outcome {
    std::vector<AttendanceChange> changes;
    std::set<std::string> names; // what the live view showed on the person's track
    std::optional<FaceQuality> quality; // the figures of the face at the last frame
    std::int64_t camera_id = 0;
};

class QualityGate : public PipelineTest {
protected:
    // 3 s of the picture walking slowly across a plain scene at 8 frames a second.
    Outcome walk(const cv::Mat& picture, std::int64_t person)
    {
        const Camera camera = stored_camera("rtsp", "Gate Cam " + std::to_string(++cameras_));
        auto pipeline = pipeline_for(camera);
        pipeline->process(empty_scene(), true); // the background
        Outcome outcome;
        outcome.camera_id = camera.id.value_or(0);
        for (int i = 0; i < 24; ++i) {
            advance(0.125);
            cv::Mat frame = empty_scene();
            picture.copyTo(frame(cv::Rect({200 + 4 * i, 40}, picture.size())));
            const PipelineResult result = pipeline->process(frame, true);
            outcome.changes.insert(outcome.changes.end(), result.attendance.begin(), result.attendance.end());
            for (const Track& track : result.tracks)
                if (track.current_employee_id == person) {
                    outcome.names.insert(track.current_name);
                    for (const DetectedFace& face : enrolment_engine_->detect_faces(frame))
                        if ((face.bbox & track.bbox).area() > 0)
                            outcome.quality = measure_face_quality(frame, face);
                }
        }
        return outcome;
    }

    int cameras_ = 0;
};

// The figures of each case are printed; the defaults were chosen from them.
// Every sharp face the recogniser still knows scores 0.95 or more, so the
// score limit is pinned by the verdict table below rather than here.
TEST_F(QualityGate, OnlyAFaceThatPassesTheGateClocksInTheOthersShowWhy)
{
    FaceEngine& engine = *enrolment_engine_;
    const cv::Mat london = read_face_photo("london_030_neutral.jpg");
    const struct Case {
        const char* what;
        const char* photo; // the enrolled photo
        cv::Mat picture;
        const char* shown; // nullptr: the person's name; "": no track names the person
    } cases[] = {
        {"24 px", "london_030_neutral.jpg", scaled_to_face_height(engine, london, 24), ""},
        {"40 px", "london_030_neutral.jpg", scaled_to_face_height(engine, london, 40), "too small"},
        {"heavy blur", "london_005_neutral.jpg",
         blurred(scaled_to_face_height(engine, read_face_photo("london_005_neutral.jpg"), 100), 2.5), "blurred"},
        // The fixtures are all frontal: a horizontal shear moves the nose
        // against the eyes as a turned head does (see posed_face_clip.h); at
        // this one (yaw about -48) the recogniser no longer knows the face.
        {"turned (shear 1.0)", "lisa_session2_b.jpg", posed_face_frame("lisa_session2_b.jpg", 1.0, {640, 640}), ""},
        {"60 px frontal sharp", "london_030_neutral.jpg", scaled_to_face_height(engine, london, 60), nullptr},
    };
    std::map<std::string, std::pair<std::int64_t, std::string>> people; // photo -> id, name
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.picture.empty());
        Statement(db_->get_connection(), "DELETE FROM attendance").run();
        if (!people.contains(c.photo)) {
            const std::string name = "Person" + std::to_string(people.size());
            people[c.photo] = {enrol(name, c.photo), name};
        }
        const auto& [person, name] = people[c.photo];
        const Outcome outcome = walk(c.picture, person);
        if (outcome.quality)
            std::printf("[   gate   ] %-20s height %d, sharpness %.1f, score %.3f, yaw %d, pitch %d\n", c.what,
                        outcome.quality->height_px, outcome.quality->sharpness, outcome.quality->score,
                        outcome.quality->yaw, outcome.quality->pitch);
        const bool clocks_in = c.shown == nullptr;
        // The settings page's figures: the faces measured on this camera, each with its verdict.
        const std::vector<RecentFaceCheck> seen = RecentFaceChecks::shared().newest_first();
        if (outcome.quality) {
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.front().camera_id, outcome.camera_id);
            EXPECT_NEAR(seen.front().quality.height_px, outcome.quality->height_px, 4);
            EXPECT_EQ(face_quality_label(seen.front().verdict), clocks_in ? "" : c.shown);
        }
        EXPECT_EQ(!outcome.changes.empty(), clocks_in);
        EXPECT_EQ(attendance_rows(), clocks_in ? 1 : 0);
        const std::string shown = c.shown ? c.shown : name;
        if (shown.empty())
            EXPECT_TRUE(outcome.names.empty());
        else
            EXPECT_TRUE(outcome.names.contains(shown)) << "names shown: " << outcome.names.size();
    }
}

// The verdicts and what the live view shows, on figures measured on the
// fixtures (the pipeline test above prints them).
TEST(FaceQualityVerdicts, EachLimitStopsTheFaceAndNamesTheReason)
{
    const FaceQualityLimits limits{48, 40.0, 0.8, 35, 30};
    const struct {
        FaceQuality quality;
        FaceQualityVerdict verdict;
        const char* shown;
    } cases[] = {
        {{59, 464.3, 1.0, 3, -6}, FaceQualityVerdict::Good, ""},        // 60 px frontal sharp
        {{38, 133.6, 1.0, -4, -2}, FaceQualityVerdict::TooSmall, "too small"},
        {{255, 1632.2, 0.897, -48, 7}, FaceQualityVerdict::Turned, "turned"}, // shear 1.0
        {{220, 900.0, 0.9, 0, 31}, FaceQualityVerdict::Turned, "turned"},
        {{97, 28.0, 1.0, -2, -6}, FaceQualityVerdict::Blurred, "blurred"},    // 100 px, Gaussian blur 2.5
        {{415, 648.1, 0.742, -15, -3}, FaceQualityVerdict::LowScore, "blurred"}, // heavy noise
        {{30, 10.0, 0.5, 60, 0}, FaceQualityVerdict::TooSmall, "too small"},   // size first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge_face_quality(c.quality, limits), c.verdict);
        EXPECT_EQ(face_quality_label(c.verdict), c.shown);
    }
}

TEST(FaceQualityVerdicts, AFaceCutByTheFrameEdgeIsMeasuredOnWhatIsInside)
{
    cv::Mat frame(100, 100, CV_8UC3, cv::Scalar(128, 128, 128));
    DetectedFace face;
    face.bbox = cv::Rect(80, 80, 60, 60);
    EXPECT_EQ(measure_face_quality(frame, face).height_px, 60);
    face.bbox = cv::Rect(200, 200, 60, 60);
    EXPECT_EQ(measure_face_quality(frame, face).sharpness, 0.0);
}

} // namespace
