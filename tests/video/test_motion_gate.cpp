// Where the detector looks: nothing on a still, empty scene between the
// periodic whole-picture passes; the moving part at the camera's resolution;
// and a flickering picture does not keep the whole picture searched.
#include "video/motion_gate.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using qv::DetectionPlan;
using qv::MotionGate;
using qv::Track;

constexpr double kFrameSeconds = 0.125; // 8 analysed frames a second

// A textured room that never changes: edges, shades, fixed sensor grain.
cv::Mat still_room(cv::Size size = {1280, 720})
{
    cv::Mat room(size, CV_8UC3, cv::Scalar(96, 104, 100));
    for (int x = 0; x < size.width; x += 160)
        cv::rectangle(room, {x, size.height / 3, 80, size.height / 2}, cv::Scalar(60 + x % 90, 90, 140), cv::FILLED);
    cv::Mat grain(size, CV_8UC3);
    cv::RNG(7).fill(grain, cv::RNG::UNIFORM, 0, 12);
    return room + grain;
}

// The room with a fresh draw of sensor noise, as a real camera gives it.
cv::Mat noisy(const cv::Mat& room, int frame)
{
    cv::Mat noise(room.size(), CV_8UC3);
    cv::RNG(static_cast<std::uint64_t>(frame) + 100).fill(noise, cv::RNG::UNIFORM, 0, 10);
    return room + noise;
}

struct Counts {
    std::uint64_t whole = 0, regions = 0, skipped = 0;
};

Counts counts(const MotionGate& gate) { return {gate.whole_passes(), gate.region_passes(), gate.skipped_frames()}; }

TEST(MotionGate, AStillEmptySceneIsSearchedOnlyAtThePeriodicWholePass)
{
    MotionGate gate("still");
    const cv::Mat room = still_room();
    const int frames = 80; // 10 s
    for (int i = 0; i < frames; ++i)
        gate.plan(noisy(room, i), {}, 1000.0 + i * kFrameSeconds);
    const Counts seen = counts(gate);
    // t = 0, 3, 6, 9 s
    EXPECT_EQ(seen.whole, 4u);
    EXPECT_EQ(seen.regions, 0u);
    EXPECT_EQ(seen.skipped, frames - 4u);
}

TEST(MotionGate, AMovingPersonIsSearchedWhereTheyAreNotAllOver)
{
    MotionGate gate("walker");
    const cv::Mat room = still_room();
    gate.plan(room, {}, 1000.0); // the first frame is a whole pass and starts the background
    for (int i = 1; i < 16; ++i) {
        cv::Mat frame = noisy(room, i);
        const cv::Rect body(200 + i * 40, 200, 60, 200);
        cv::rectangle(frame, body, cv::Scalar(30, 40, 200), cv::FILLED);
        const DetectionPlan plan = gate.plan(frame, {}, 1000.0 + i * kFrameSeconds);
        ASSERT_FALSE(plan.whole_picture) << "frame " << i;
        ASSERT_EQ(plan.regions.size(), 1u) << "frame " << i;
        const cv::Rect& region = plan.regions.front();
        EXPECT_EQ(region & body, body) << "frame " << i << ": the whole body is searched";
        EXPECT_LT(region.area(), 1280 * 720 / 8) << "frame " << i;
    }
}

TEST(MotionGate, ALiveTrackIsSearchedAroundItsBoxWithoutMotion)
{
    MotionGate gate("standing");
    const cv::Mat room = still_room();
    gate.plan(room, {}, 1000.0);
    const Track standing(1, {600, 200, 40, 40});
    const DetectionPlan plan = gate.plan(noisy(room, 1), {standing}, 1000.0 + kFrameSeconds);
    ASSERT_FALSE(plan.whole_picture);
    ASSERT_EQ(plan.regions.size(), 1u);
    EXPECT_EQ(plan.regions.front(), cv::Rect(560, 160, 120, 120)) << "one box size of reach on each side";
}

TEST(MotionGate, ChangesCoveringMostOfThePictureSearchTheWholePicture)
{
    MotionGate gate("crowd");
    const cv::Mat room = still_room();
    gate.plan(room, {}, 1000.0);
    cv::Mat frame = room.clone();
    cv::rectangle(frame, {0, 0, 1000, 720}, cv::Scalar(20, 20, 20), cv::FILLED);
    EXPECT_TRUE(gate.plan(frame, {}, 1000.0 + kFrameSeconds).whole_picture);
}

TEST(MotionGate, AFlickeringPictureFallsBackToThePeriodicPassAndIsLoggedOnce)
{
    MotionGate gate("flicker");
    const cv::Mat room = still_room();
    const cv::Mat dark = room * 0.3;
    testing::internal::CaptureStdout();
    const int frames = 160; // 20 s of lights switching on every other frame
    for (int i = 0; i < frames; ++i)
        gate.plan(i % 2 ? dark : room, {}, 1000.0 + i * kFrameSeconds);
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(gate.flickering());
    // Whole passes while it could still be a crowd (4 s), then one every 3 s.
    const auto bound = static_cast<std::uint64_t>(MotionGate::kFlickerSeconds / kFrameSeconds) + 1
        + static_cast<std::uint64_t>(frames * kFrameSeconds / MotionGate::kWholePassSeconds) + 1;
    EXPECT_LE(gate.whole_passes(), bound);
    EXPECT_GE(gate.skipped_frames(), frames / 2u);
    const std::string line = "[MotionGate] Camera flicker: most of the picture keeps changing";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once";

    // Settled: motion counts again.
    for (int i = 0; i < 40; ++i)
        gate.plan(room, {}, 1020.0 + i * kFrameSeconds);
    EXPECT_FALSE(gate.flickering());
}

TEST(MotionGate, AChangeOfResolutionStartsAgainWithAWholePass)
{
    MotionGate gate("resize");
    gate.plan(still_room({1280, 720}), {}, 1000.0);
    EXPECT_FALSE(gate.plan(still_room({1280, 720}), {}, 1000.125).runs_detector());
    EXPECT_TRUE(gate.plan(still_room({640, 360}), {}, 1000.25).whole_picture);
    EXPECT_FALSE(gate.plan(still_room({640, 360}), {}, 1000.375).runs_detector());
}

TEST(MotionGate, ARequestedWholePassComesOnTheNextFrameOnly)
{
    MotionGate gate("reset");
    const cv::Mat room = still_room();
    gate.plan(room, {}, 1000.0);
    gate.request_whole_pass(); // the tracks were forgotten; whoever stands there is no motion
    EXPECT_TRUE(gate.plan(room, {}, 1000.125).whole_picture);
    EXPECT_FALSE(gate.plan(room, {}, 1000.25).runs_detector());
}

TEST(MotionGate, SwitchedOffEveryFrameIsAWholePass)
{
    MotionGate gate("off");
    gate.set_enabled(false);
    const cv::Mat room = still_room();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(gate.plan(room, {}, 1000.0 + i * kFrameSeconds).whole_picture);
}

qv::DetectedFace face_at(cv::Rect box)
{
    qv::DetectedFace face;
    face.bbox = box;
    return face;
}

TEST(FacesStillInPlace, AFaceStaysOnlyWhereTheDetectorDidNotLookAndNothingNewCoversIt)
{
    // An unregistered face at the door has no track: between passes only the
    // plan says whether it could have gone.
    const cv::Rect door{100, 100, 60, 60};
    struct Case {
        const char* what;
        DetectionPlan plan;
        std::vector<cv::Rect> found;
        bool stays;
    };
    const Case cases[] = {
        {"nothing searched: nothing moved", {false, {}}, {}, true},
        {"motion elsewhere", {false, {{600, 300, 100, 100}}}, {}, true},
        {"motion over the face, no face found there: it went", {false, {{120, 80, 100, 100}}}, {}, false},
        {"the whole picture searched", {true, {}}, {}, false},
        {"a face found over it replaces it", {false, {{600, 300, 100, 100}}}, {{110, 105, 60, 60}}, false},
    };
    for (const Case& c : cases) {
        std::vector<qv::DetectedFace> found;
        for (const cv::Rect& box : c.found)
            found.push_back(face_at(box));
        const auto kept = qv::faces_still_in_place(c.plan, {face_at(door)}, found);
        EXPECT_EQ(kept.size(), c.stays ? 1u : 0u) << c.what;
    }
}

TEST(MergeBoxes, OverlappingAndTouchingBoxesBecomeOneClampedToTheFrame)
{
    const auto merged = qv::merge_boxes({{-20, -20, 60, 60}, {40, 0, 20, 20}, {300, 300, 10, 10}, {2000, 0, 5, 5}},
                                        {640, 480});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0], cv::Rect(0, 0, 60, 40));
    EXPECT_EQ(merged[1], cv::Rect(300, 300, 10, 10));
}

} // namespace
