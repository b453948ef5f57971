// Track overlays drawn on real frames: box colours, labels, the verification
// strip, the status badges and where they land, and frames or boxes that do
// not fit.
#include "video/tracking_overlays.h"

#include "utils/clock.h"
#include "vision/epoch_seconds.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace qv;
using namespace qv::overlay;

cv::Vec3b bgr(const cv::Scalar& s) { return {uchar(s[0]), uchar(s[1]), uchar(s[2])}; }

class Overlay : public testing::Test {
protected:
    Overlay() : clock_(std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 2), QTime(10, 0)))), scoped_(clock_) {}

    static Track identified(std::int64_t id, cv::Rect box = {200, 200, 120, 140}, int access_level = 1)
    {
        Track track(1, box);
        track.current_employee_id = id;
        track.current_name = "Maria Lopez";
        track.current_access_level = access_level;
        track.current_zone_name = "Desk A";
        track.current_zone_type = "workstation";
        track.is_direct_gaze = false;
        return track;
    }

    static Track verifying(double progress, cv::Rect box = {200, 200, 120, 140})
    {
        Track track(2, box);
        track.is_verifying = true;
        track.candidate_name = "Lisa";
        track.verification_progress = progress;
        return track;
    }

    // A dark but not black frame, so that every drawn colour stands out.
    static cv::Mat frame(cv::Size size = {640, 480}) { return cv::Mat(size, CV_8UC3, cv::Scalar(5, 5, 5)); }

    cv::Mat draw(const std::vector<Track>& tracks, const std::vector<DetectedFace>& unknown = {},
                 const std::vector<AttendanceRecord>& today = {}, cv::Size size = {640, 480})
    {
        cv::Mat image = frame(size);
        draw_tracking_overlays(image, tracks, unknown, today, 3.5);
        return image;
    }

    std::shared_ptr<ManualClock> clock_;
    ScopedClock scoped_;
};

TEST_F(Overlay, BoxColourFollowsBreachThenVerificationThenIdentity)
{
    struct Case {
        const char* what;
        std::optional<std::int64_t> id;
        bool verifying;
        const char* zone_type;
        int access_level;
        cv::Scalar colour;
    } cases[] = {
        {"identified at a desk", 7, false, "workstation", 1, kIdentifiedGreen},
        {"verifying at a desk", std::nullopt, true, "workstation", 1, kVerifyingAmber},
        {"level 2 in restricted", 7, false, "restricted", 2, kBreachRed},
        {"level 3 in restricted", 7, false, "restricted", 3, kIdentifiedGreen},
        {"verifying in restricted", std::nullopt, true, "restricted", 5, kBreachRed},
        {"level 1 at an exit", 7, false, "entry_exit", 1, kIdentifiedGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track track = c.verifying ? verifying(0.5) : identified(*c.id);
        track.current_employee_id = c.id;
        track.current_zone_type = c.zone_type;
        track.current_access_level = c.access_level;
        EXPECT_EQ(box_colour(track), c.colour);
        // The left edge of the box, below the label, carries the colour.
        const cv::Mat image = draw({track});
        EXPECT_EQ(image.at<cv::Vec3b>(270, 200), bgr(c.colour));
    }
}

TEST_F(Overlay, VerifyingTrackShowsCandidatePercentAndAQuarterStrip)
{
    const Track track = verifying(0.25);
    const LabelLines lines = track_label(track, 0);
    EXPECT_EQ(lines.main, "MATCHING FACE: Lisa (VERIFYING (25%))");

    const cv::Mat image = draw({track});
    const int strip_row = 200 + 140 - 3; // inside the 5-pixel strip along the bottom edge
    const int filled = 120 / 4;          // floor(w * 0.25)
    EXPECT_EQ(image.at<cv::Vec3b>(strip_row, 200 + 5), bgr(kVerifyingAmber));
    EXPECT_EQ(image.at<cv::Vec3b>(strip_row, 200 + filled - 1), bgr(kVerifyingAmber));
    EXPECT_EQ(image.at<cv::Vec3b>(strip_row, 200 + filled), bgr(kStripBackground));
    EXPECT_EQ(image.at<cv::Vec3b>(strip_row, 200 + 100), bgr(kStripBackground));
    // Above the strip the inside of the box is untouched.
    EXPECT_EQ(image.at<cv::Vec3b>(200 + 140 - 8, 200 + 5), cv::Vec3b(5, 5, 5));
}

TEST_F(Overlay, LabelLinesOfIdentifiedTracksAndUnknownFaces)
{
    Track side = identified(7);
    side.is_rear_or_side_view = true;
    side.estimated_distance = 2.34;
    Track far = identified(0);
    far.current_zone_name.reset();
    far.is_within_5m = false;
    far.estimated_distance = 6.25;

    EXPECT_EQ(track_label(side, 5).main, "Maria Lopez (ID: #7) [Profile/Side Track]");
    EXPECT_EQ(track_label(side, 5).sub, "Zone: [Desk A] | Dist: 2.3m | Active: 5s");
    EXPECT_EQ(track_label(far, 0).main, "Maria Lopez (UNREGISTERED)");
    EXPECT_EQ(track_label(far, 0).sub, "Zone: [General] | Dist: 6.2m (>5m) | Active: 0s");

    DetectedFace face;
    face.estimated_distance = 3.0f;
    EXPECT_EQ(unknown_face_label(face).main, "Unknown");
    EXPECT_EQ(unknown_face_label(face).sub, "Unregistered Face | Dist: 3.0m");
}

TEST_F(Overlay, ActiveSecondsComeFromTodaysRowElseFromZoneDwell)
{
    Track track = identified(7);
    track.dwell_time_seconds = 12.7;
    AttendanceRecord row;
    row.employee_id = 7;
    row.date = "2026-12-02";
    row.first_seen = "09:00:00";
    row.total_active_seconds = 100;
    AttendanceRecord someone_else = row;
    someone_else.employee_id = 8;

    EXPECT_EQ(active_seconds_for(track, {someone_else, row}), 3600); // live: 09:00 to the clock's 10:00
    EXPECT_EQ(active_seconds_for(track, {someone_else}), 12);
    row.check_out = "09:30:00";
    EXPECT_EQ(active_seconds_for(track, {row}), 1800);
    row.first_seen = "not a time";
    row.check_out.clear();
    EXPECT_EQ(active_seconds_for(track, {row}), 100); // an unreadable row never shows less than it stored
}

TEST_F(Overlay, TheFirstApplicableStatusBadgeWins)
{
    const double now = epoch_seconds();
    struct Case {
        const char* what;
        std::function<void(Track&)> set;
        std::optional<std::string> text;
    } cases[] = {
        {"clocked out while gazing still",
         [](Track& t) {
             t.is_clocked_out = true;
             t.is_direct_gaze = true;
             t.continuous_gaze_seconds = 2.0;
         },
         "[*] CLOCKED OUT FOR TODAY (No Re-entry)"},
        {"clock-in flash replaces the gaze hints",
         [&](Track& t) {
             t.clockin_flash_until = now + 3.9;
             t.is_within_5m = false;
             t.is_stationary = false;
         },
         "[*] CLOCKED IN (Check-In Chime Played)"},
        {"flash over", [&](Track& t) { t.clockin_flash_until = now; }, "[Look Directly into Camera Lens to Clock Out]"},
        {"too far",
         [](Track& t) {
             t.is_within_5m = false;
             t.estimated_distance = 6.25;
         },
         "[Step within 5m detection zone (6.2m)]"},
        {"gazing", [](Track& t) { t.continuous_gaze_seconds = 1.2; }, "Eye Lens Gaze: 1.2s / 3.5s"},
        {"walking", [](Track& t) { t.is_stationary = false; }, "[Stand Still to Clock Out]"},
        {"just started, face not direct", [](Track& t) { t.continuous_gaze_seconds = 0.1; },
         "[Look Directly into Camera Lens to Clock Out]"},
        {"just started, face direct",
         [](Track& t) {
             t.continuous_gaze_seconds = 0.1;
             t.is_direct_gaze = true;
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track track = identified(7);
        c.set(track);
        const auto badge = status_badge(track, 3.5, now);
        ASSERT_EQ(badge.has_value(), c.text.has_value());
        if (badge)
            EXPECT_EQ(badge->text, *c.text);
    }
}

TEST_F(Overlay, GazeBadgeFillsInProportionToTheTarget)
{
    struct Case {
        double gaze;
        int filled;
    } cases[] = {{0.875, 60}, {3.5, 240}, {9.0, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gaze);
        Track track = identified(7);
        track.continuous_gaze_seconds = c.gaze;
        const cv::Mat image = draw({track});
        const LabelLines lines = track_label(track, active_seconds_for(track, {}));
        const cv::Rect pill = label_pill_rect(track.bbox, lines);
        const int top = pill.y - 22 - 4;
        const int mid = top + 11;
        EXPECT_EQ(image.at<cv::Vec3b>(top, 200 + 100), cv::Vec3b(0, 215, 255)); // border
        EXPECT_EQ(image.at<cv::Vec3b>(mid, 200 + 3), bgr(kGazeProgress));   // left of the text
        const cv::Vec3b past_text = image.at<cv::Vec3b>(mid, 200 + 230);
        EXPECT_EQ(past_text, c.filled > 230 ? bgr(kGazeProgress) : cv::Vec3b(20, 24, 30));
    }
}

TEST_F(Overlay, NearTheTopEdgePillAndBadgeArePinnedAtZero)
{
    Track track = identified(7, {50, 5, 100, 100});
    track.is_clocked_out = true;
    const cv::Mat image = draw({track});
    const cv::Rect pill = label_pill_rect(track.bbox, track_label(track, 0));
    EXPECT_EQ(pill.y, 0);
    // The badge is drawn last, over the pill: its fill shows left of its text.
    EXPECT_EQ(image.at<cv::Vec3b>(12, 50 + 4), cv::Vec3b(50, 50, 60));
    EXPECT_EQ(image.at<cv::Vec3b>(0, 50 + 200), cv::Vec3b(140, 140, 160)); // badge top border on row 0
}

TEST_F(Overlay, UnknownFacesGetABlueBoxAndPillButNoBadge)
{
    DetectedFace face;
    face.bbox = {300, 250, 90, 100};
    face.is_within_5m = false; // would earn a badge on a track
    face.estimated_distance = 7.0f;
    const cv::Mat image = draw({}, {face});
    EXPECT_EQ(image.at<cv::Vec3b>(300, 300), bgr(kUnknownBlue));
    const cv::Rect pill = label_pill_rect(face.bbox, unknown_face_label(face));
    EXPECT_EQ(image.at<cv::Vec3b>(pill.y + pill.height / 2, pill.x), bgr(kUnknownBlue));
    EXPECT_EQ(image.at<cv::Vec3b>(pill.y + 2, pill.x + pill.width - 3), bgr(kPillFill));
    // Nothing above the pill.
    cv::Mat above = image(cv::Rect(0, 0, 640, pill.y));
    EXPECT_EQ(cv::countNonZero(above.reshape(1) != 5), 0);
}

TEST_F(Overlay, TracksWithoutIdentityOrVoteAreNotDrawn)
{
    Track lapsed(3, {100, 100, 80, 80}); // "Unknown", not verifying
    const cv::Mat image = draw({lapsed});
    EXPECT_EQ(cv::countNonZero(image.reshape(1) != 5), 0);
}

TEST_F(Overlay, OddFramesAndBoxesOutsideTheFrameAreSafe)
{
    Track moving = identified(7, {-60, -40, 100, 90});
    moving.is_stationary = false;
    Track beyond = verifying(0.7, {600, 440, 200, 200});
    Track far_away = identified(8, {5000, -9000, 50, 50});
    far_away.continuous_gaze_seconds = 2.0;
    Track zero = verifying(1.0, {8, 8, 0, 0});
    DetectedFace face;
    face.bbox = {-10, 10, 30, 30};
    const std::vector<Track> tracks{moving, beyond, far_away, zero};

    for (const cv::Size size : {cv::Size(16, 16), cv::Size(1, 1), cv::Size(640, 480)}) {
        SCOPED_TRACE(size);
        const cv::Mat image = draw(tracks, {face}, {}, size);
        EXPECT_EQ(image.size(), size);
    }
    cv::Mat empty;
    draw_tracking_overlays(empty, tracks, {face}, {}, 3.5);
    EXPECT_TRUE(empty.empty());
}

TEST_F(Overlay, DrawsOnAPhotographAndOnlyAroundThePeople)
{
    cv::Mat image = cv::imread(std::string(QV_SOURCE_DIR) + "/tests/fixtures/faces/lisa_session1_a.jpg");
    ASSERT_FALSE(image.empty());
    const cv::Mat original = image.clone();
    const cv::Rect box(image.cols / 4, image.rows / 2, image.cols / 3, image.rows / 3);
    Track track = identified(7, box);
    track.is_direct_gaze = true; // no badge
    draw_tracking_overlays(image, {track}, {}, {}, 3.5);
    const cv::Rect pill = label_pill_rect(box, track_label(track, 0));
    cv::Mat changed = cv::Mat::zeros(image.size(), CV_8U);
    cv::absdiff(image, original, changed);
    cv::Mat mask;
    cv::cvtColor(changed, mask, cv::COLOR_BGR2GRAY);
    // Only the box outline (1 pixel of slack around it) and the pill changed.
    cv::Rect allowed = (cv::Rect(box.x - 1, box.y - 1, box.width + 2, box.height + 2) | pill);
    mask(allowed & cv::Rect(0, 0, image.cols, image.rows)).setTo(0);
    EXPECT_EQ(cv::countNonZero(mask), 0);
    EXPECT_EQ(image.at<cv::Vec3b>(box.y + box.height / 2, box.x), bgr(kIdentifiedGreen));
    // The inside of the box is the photograph untouched.
    EXPECT_EQ(cv::norm(image(box - cv::Point(-3, -3) - cv::Size(6, 6)),
                       original(box - cv::Point(-3, -3) - cv::Size(6, 6)), cv::NORM_INF),
              0.0);
}

} // namespace
