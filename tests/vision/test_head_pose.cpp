/*
 * Checks how one face-detector row of 15 floats becomes a pose label, a square-to-camera verdict
 * and a pupil-fixation verdict. The tests start from a level, frontal face built by row_with and
 * then move the nose, move an eye or damage a value, so each expectation can be worked out from
 * the 40 px eye distance. The pupil tests pair such a row with a frame from eyes_frame, whose dark
 * discs sit on the same eye coordinates. Changing the base landmarks therefore means recomputing
 * the expected angles, the windows and the drawn pupils together.
 */
#include "vision/head_pose.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace qv {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in FacePose's own
// namespace; elsewhere a failed comparison would not use it.
void PrintTo(const FacePose& pose, std::ostream* out)
{
    *out << "(" << pose.yaw << ", " << pose.pitch << ", " << pose.label << ")";
}
} // namespace qv

namespace {

using qv::FacePose;

// Box, then right eye, left eye, nose, right mouth corner, left mouth corner, score.
std::vector<float> row_with(float nose_x, float nose_y)
{
    // The eyes' midpoint is (120, 100) and the mouth corners lie at y 140, so nose (120, 124)
    // gives zero yaw and pitch. Indices 4 to 7 are the eyes as x, y pairs and 8 and 9 the nose,
    // which the later tests overwrite by number.
    return {80, 70, 80, 100, 100, 100, 140, 100, nose_x, nose_y, 105, 140, 135, 140, 0.9f};
}

TEST(HeadPose, YawPitchAndLabelFromLandmarks)
{
    // The expected angles fit 90 times the nose offset over the 40 px eye distance, cut to a whole
    // number: nose x 127.4 gives 7.4 / 40 x 90 = 16.65, so 16, and nose y 130.7 gives 6.7 / 40 x
    // 90 = 15.075, so 15. The 3e38 nose is finite and passes a plain NaN test, yet its angle is
    // far beyond any int.
    const struct {
        const char* name;
        std::vector<float> row;
        FacePose expected;
    } cases[] = {
        {"level nose between the eyes", row_with(120, 124), {0, 0, "front"}},
        {"yaw 15 with a level head is ambient", row_with(127, 124), {15, 0, "ambient"}},
        {"yaw 16 is still ambient", row_with(127.4f, 124), {16, 0, "ambient"}},
        {"yaw 18 turns right", row_with(128, 124), {18, 0, "right"}},
        {"yaw -18 turns left", row_with(112, 124), {-18, 0, "left"}},
        {"mirrored eyes swap right and left",
         {80, 70, 80, 100, 140, 100, 100, 100, 112, 124, 135, 140, 105, 140, 0.9f}, {-18, 0, "right"}},
        {"nose low: tilt down", row_with(120, 132), {0, 18, "tilt_down"}},
        {"nose high: tilt up", row_with(120, 115.8f), {0, -18, "tilt_up"}},
        {"pitch 15 tilts down (only yaw has the 15..16 gap)", row_with(120, 130.7f), {0, 15, "tilt_down"}},
        {"13 values: neutral", std::vector<float>(13, 100.0f), {0, 0, "front"}},
        {"empty row: neutral", {}, {0, 0, "front"}},
        {"NaN landmark: neutral", row_with(std::numeric_limits<float>::quiet_NaN(), 124), {0, 0, "front"}},
        {"huge nose offset: neutral", row_with(3e38f, 124), {0, 0, "front"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::estimate_face_pose(c.row), c.expected);
    }
}

TEST(HeadPose, SquareToCameraUsesTheStricterPitchLimit)
{
    const auto row = row_with(120, 124);
    // Pitch 12 passes and 13 fails, which pins the limit from both sides.
    EXPECT_TRUE(qv::is_square_to_camera(row, 0, 12));
    EXPECT_FALSE(qv::is_square_to_camera(row, 0, 13)); // the pose label would still say "front"
    EXPECT_FALSE(qv::is_square_to_camera(row, 15, 0));
    auto rolled = row;
    rolled[7] = 106; // left eye 6 px lower over a 40 px eye distance: roll 0.15
    EXPECT_FALSE(qv::is_square_to_camera(rolled, 0, 0));
    // The nose is 27 px from one eye and 13 px from the other: (27 - 13) / 40 = 0.35. Yaw and
    // pitch are passed as 0, so the landmarks alone cause the refusal.
    EXPECT_FALSE(qv::is_square_to_camera(row_with(127, 124), 0, 0)); // nose off-centre: symmetry error 0.35
}

// A grey frame with a dark pupil drawn in each eye window, shifted by `shift` px.
cv::Mat eyes_frame(int shift)
{
    cv::Mat frame(200, 240, CV_8UC3, cv::Scalar(190, 190, 190));
    cv::circle(frame, cv::Point(100 + shift, 100), 3, cv::Scalar(20, 20, 20), cv::FILLED);
    cv::circle(frame, cv::Point(140 + shift, 100), 3, cv::Scalar(20, 20, 20), cv::FILLED);
    return frame;
}

TEST(PupilFixation, CentredAndOffCentrePupils)
{
    // Each window is half-open, [92, 108) for the right eye. A shift of 5 puts the disc on columns
    // 102 to 108, so its last column is cut off but its centre stays clearly to one side.
    const auto row = row_with(120, 124); // eyes 40 px apart: windows 8 px half-width
    EXPECT_TRUE(qv::check_pupil_lens_fixation(eyes_frame(0), row));
    EXPECT_FALSE(qv::check_pupil_lens_fixation(eyes_frame(5), row));
    EXPECT_FALSE(qv::check_pupil_lens_fixation(eyes_frame(-5), row));

    cv::Mat grey;
    cv::cvtColor(eyes_frame(5), grey, cv::COLOR_BGR2GRAY);
    EXPECT_FALSE(qv::check_pupil_lens_fixation(grey, row)) << "single-channel frames are judged as they are";
    cv::Mat bgra;
    cv::cvtColor(eyes_frame(5), bgra, cv::COLOR_BGR2BGRA);
    EXPECT_FALSE(qv::check_pupil_lens_fixation(bgra, row)) << "BGRA frames are judged like BGR";
}

TEST(PupilFixation, CasesDecidedWithoutJudgingThePupil)
{
    const cv::Mat off_centre = eyes_frame(5);
    auto close_eyes = row_with(120, 124);
    close_eyes[6] = 109; // eyes 9 px apart
    // The same frame fails with eyes 40 px apart, so passing here shows that eyes this close are
    // accepted without looking at the pupil.
    EXPECT_TRUE(qv::check_pupil_lens_fixation(off_centre, close_eyes));

    EXPECT_FALSE(qv::check_pupil_lens_fixation(off_centre, std::vector<float>(13, 100.0f)));
    EXPECT_FALSE(qv::check_pupil_lens_fixation(cv::Mat(), row_with(120, 124)));

    const cv::Mat uniform(200, 240, CV_8UC3, cv::Scalar(90, 90, 90));
    EXPECT_TRUE(qv::check_pupil_lens_fixation(uniform, row_with(120, 124)))
        << "a flat window is all pupil, centred half a pixel left of the middle";

    // Right eye 3 px beyond the left frame edge: its window [0, 5) is 5 px wide
    // and holds an off-centre dark spot that would fail if it were judged.
    cv::Mat edge(200, 240, CV_8UC3, cv::Scalar(190, 190, 190));
    cv::circle(edge, cv::Point(4, 100), 1, cv::Scalar(0, 0, 0), cv::FILLED);
    cv::circle(edge, cv::Point(37, 100), 3, cv::Scalar(20, 20, 20), cv::FILLED);
    // The eyes are again 40 px apart. The left window [29, 45) holds a centred pupil at x 37, so
    // the clipped right window alone could make this fail.
    const std::vector<float> at_edge{0, 70, 80, 100, -3, 100, 37, 100, 17, 124, 2, 140, 32, 140, 0.9f};
    EXPECT_TRUE(qv::check_pupil_lens_fixation(edge, at_edge));

    auto far_away = row_with(120, 124);
    far_away[4] = -1e9f;
    far_away[6] = 1e9f;
    EXPECT_TRUE(qv::check_pupil_lens_fixation(off_centre, far_away)) << "windows outside the frame";
}

// A reading that cannot be taken is unknown: never "centred", which would
// count towards a gaze clock-out.
TEST(PupilFixation, ReadingsThatCannotBeTakenAreUnknown)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        cv::Mat frame;
        std::vector<float> row;
    };
    auto with = [](std::size_t index, float value) {
        auto row = row_with(120, 124);
        row[index] = value;
        return row;
    };
    const Case cases[] = {
        {"right eye x not a number", eyes_frame(0), with(4, kNaN)},
        {"left eye y infinite", eyes_frame(0), with(7, kInf)},
        {"nose not a number", eyes_frame(0), with(8, kNaN)},
        {"13 values", eyes_frame(0), std::vector<float>(13, 100.0f)},
        {"no frame", cv::Mat(), row_with(120, 124)},
        {"a two-channel frame the analysis refuses", cv::Mat(200, 240, CV_8UC2, cv::Scalar(90, 90)),
         row_with(120, 124)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The boolean check returns false for both Unknown and OffCentre, so the three-way result
        // is needed to tell a failed reading from a real glance aside.
        EXPECT_EQ(qv::judge_pupil_fixation(c.frame, c.row), qv::PupilFixation::Unknown);
        EXPECT_FALSE(qv::check_pupil_lens_fixation(c.frame, c.row));
    }
    // The same helpers with undamaged input give definite answers, so the Unknown results above
    // come from the damage.
    EXPECT_EQ(qv::judge_pupil_fixation(eyes_frame(0), row_with(120, 124)), qv::PupilFixation::Centred);
    EXPECT_EQ(qv::judge_pupil_fixation(eyes_frame(5), row_with(120, 124)), qv::PupilFixation::OffCentre);
}

} // namespace
