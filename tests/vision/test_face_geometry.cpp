/*
 * Pins down the arithmetic between a camera frame, the smaller image the detector works on, and
 * the detection rows that come back. Working sizes give the scale factors, and rows are multiplied
 * or shifted by them into frame coordinates. The remaining tests judge a finished row: which part
 * of its box is usable, how far away the face is, and whether the row is a false face. Most tests
 * run a table of cases, with a trace naming the case that failed.
 */
#include "vision/face_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FaceGeometry, WorkingSizeAndScaleFactors)
{
    // Frames wider than 720 shrink to that width, and smaller ones stay as they are. The factors
    // come from the rounded size, so the axes can differ slightly: 1000 x 701 gives 504.72, cut to
    // 504, hence about 1.3889 across and 1.3909 down.
    const struct {
        cv::Size frame;
        cv::Size working;
        double scale_x, scale_y;
    } cases[] = {
        {{1920, 1080}, {720, 405}, 1920.0 / 720, 1080.0 / 405},
        {{1280, 720}, {720, 405}, 1280.0 / 720, 720.0 / 405},
        {{1000, 701}, {720, 504}, 1000.0 / 720, 701.0 / 504}, // height floor(701 * 720 / 1000)
        {{720, 405}, {720, 405}, 1.0, 1.0},
        {{640, 480}, {640, 480}, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width << "x" << c.frame.height);
        const auto working = qv::working_size_for(c.frame);
        EXPECT_EQ(working.size, c.working);
        EXPECT_DOUBLE_EQ(working.scale_x, c.scale_x);
        EXPECT_DOUBLE_EQ(working.scale_y, c.scale_y);
    }
}

TEST(FaceGeometry, RescaleMultipliesXAndYValuesAndKeepsTheScore)
{
    // A row holds x, y, width, height, five landmark pairs and the score. Widths scale with x and
    // heights with y, so 30 becomes 60 and 40 becomes 120. The score sits at an even index like
    // the x values, yet must stay 0.9.
    const float row[15] = {10, 20, 30, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0.9f};
    const auto out = qv::rescale_detection_row(row, 15, 2.0, 3.0);
    const std::vector<float> expected{20, 60, 60, 120, 2, 6, 6, 12, 10, 18, 14, 24, 18, 30, 0.9f};
    EXPECT_EQ(out, expected);
}

TEST(FaceGeometry, ARegionIsMagnifiedUpToTwiceAndNeverOutgrowsTheWholeFramePass)
{
    // The limit is on pixels, not width: 540 x 540 and 720 x 405 both hold 291,600. Doubling the
    // 540 square would exceed that, so it keeps its size.
    const struct {
        cv::Size region;
        cv::Size working;
    } cases[] = {
        {{200, 160}, {400, 320}},    // a walker's head: twice, a 36 px face becomes 72
        {{540, 540}, {540, 540}},    // as many pixels as the whole-frame pass at 720 x 405
        {{1280, 720}, {720, 405}},   // the whole frame: shrunk as the whole-frame pass is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.region));
        const auto working = qv::working_size_for_region(c.region);
        EXPECT_EQ(working.size, c.working);
        // A magnified region has factors below one: 200 / 400 = 0.5 leads back to region pixels.
        EXPECT_DOUBLE_EQ(working.scale_x, static_cast<double>(c.region.width) / c.working.width);
        EXPECT_DOUBLE_EQ(working.scale_y, static_cast<double>(c.region.height) / c.working.height);
    }
}

TEST(FaceGeometry, ShiftMovesTheBoxCornerAndLandmarksNotTheSizesOrScore)
{
    // The row is changed in place. Width 30 and height 40 are lengths, so moving the origin must
    // not touch them.
    std::vector<float> row{10, 20, 30, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0.9f};
    qv::shift_detection_row(row, {100, 200});
    const std::vector<float> expected{110, 220, 30, 40, 101, 202, 103, 204, 105, 206, 107, 208, 109, 210, 0.9f};
    EXPECT_EQ(row, expected);
}

TEST(FaceGeometry, VisibleFaceBoxIsTheFacePartInsideTheFrame)
{
    // The corner and size are truncated before clipping: top -5.5 becomes -5, and -5 + 90 leaves
    // 85 lines, not 84. The minimum of 28 x 36 applies to what remains inside: a box at x 613
    // keeps 640 - 613 = 27 columns and is dropped.
    const cv::Size frame(640, 480);
    const struct {
        const char* name;
        std::vector<float> box;
        std::optional<cv::Rect> expected;
    } cases[] = {
        {"inside: truncated to whole pixels", {100.9f, 50.7f, 80.9f, 90.2f}, cv::Rect(100, 50, 80, 90)},
        {"cut at the right edge", {600, 50, 80, 90}, cv::Rect(600, 50, 40, 90)},
        {"cut at the bottom edge", {100, 420, 80, 90}, cv::Rect(100, 420, 80, 60)},
        {"cut at the left edge loses the outside part", {-30, 50, 80, 90}, cv::Rect(0, 50, 50, 90)},
        {"cut at the top edge loses the outside part", {100, -5.5f, 80, 90}, cv::Rect(100, 0, 80, 85)},
        {"27 px left after the right edge: dropped", {613, 50, 80, 90}, std::nullopt},
        {"27 px left after the left edge: dropped", {-53, 50, 80, 90}, std::nullopt},
        {"28 px wide is enough", {612, 50, 80, 90}, cv::Rect(612, 50, 28, 90)},
        {"too short", {100, 50, 80, 35}, std::nullopt},
        {"36 px high is enough: the smallest face", {100, 50, 28, 36}, cv::Rect(100, 50, 28, 36)},
        {"not a number", {std::nanf(""), 50, 80, 90}, std::nullopt},
        {"fewer than four values", {100, 50, 80}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::visible_face_box(c.box, frame), c.expected);
    }
}

TEST(FaceGeometry, EstimatedDistanceFromFaceHeight)
{
    // The distance is 1.5 * 110 / height, with the height scaled to 720 lines and the result
    // rounded to a tenth: 165 / 36 = 4.58 gives 4.6. In the last case 110 * 720 / 100 = 792, and
    // 165 / 792 gives 0.2.
    EXPECT_FLOAT_EQ(qv::estimated_distance_m(110, 720), 1.5f);
    EXPECT_FLOAT_EQ(qv::estimated_distance_m(165, 1080), 1.5f); // counts as 110 after scaling by 720/1080
    EXPECT_FLOAT_EQ(qv::estimated_distance_m(36, 720), 4.6f);
    EXPECT_FLOAT_EQ(qv::estimated_distance_m(5, 720), 16.5f);   // heights below 10 count as 10
    EXPECT_FLOAT_EQ(qv::estimated_distance_m(110, 50), 0.2f);   // frames below 100 lines count as 100
}

TEST(FaceGeometry, PhantomRowsAreTellTaleBoxesWithStretchedLandmarks)
{
    // Landmark span against box height tells the rows apart: the first black-frame row spans 268
    // of 378 lines (71%), the close portrait 176 of 387 (45%). Span alone does not decide, since
    // the small box reaches 58% and must pass. Nor does the score: a phantom has 0.85, a kept row
    // 0.8.
    const struct {
        const char* name;
        std::vector<float> row;
        bool phantom;
    } cases[] = {
        // Rows as YuNet 2022mar reported them on flat dark 720 x 405 frames.
        {"black frame, right", {371.3f, -5.5f, 304.2f, 378.2f, 304.7f, 84.2f, 470.2f, 73.9f, 302.9f, 219.2f, 341.8f,
                                342.4f, 476.4f, 334.1f, 0.85f}, true},
        {"black frame, left", {19.3f, -5.5f, 304.3f, 376.5f, -24.6f, 93.4f, 142.9f, 84.2f, 2.9f, 217.7f, 7.2f,
                               328.2f, 144.3f, 320.8f, 0.81f}, true},
        {"dark blue frame", {370.4f, -3.1f, 302.0f, 372.2f, 327.7f, 68.7f, 510.9f, 64.0f, 348.2f, 209.7f, 357.6f,
                             331.2f, 507.2f, 327.6f, 0.74f}, true},
        // Real faces: a fixture portrait, and a large face cut by the top edge.
        {"portrait", {164.0f, 132.4f, 179.0f, 235.8f, 212.5f, 229.3f, 295.6f, 231.9f, 247.4f, 280.2f, 214.3f, 310.9f,
                      288.2f, 313.3f, 0.98f}, false},
        {"close portrait, the tallest span seen on a real face",
         {101.4f, 126.8f, 259.6f, 387.3f, 160.3f, 272.3f, 319.6f, 268.7f, 251.0f, 365.1f, 171.8f, 444.5f, 310.8f,
          441.8f, 1.0f}, false},
        {"large face cut at the top", {200, -20, 260, 300, 260, 80, 380, 80, 320, 130, 270, 190, 370, 190, 0.95f},
         false},
        {"stretched landmarks in a small box are left to the detector",
         {371, 10, 150, 190, 380, 40, 470, 40, 420, 100, 390, 150, 460, 150, 0.8f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a pointer is passed, without a length, so each row in the table must hold the full
        // fifteen values.
        EXPECT_EQ(qv::is_phantom_detection(c.row.data()), c.phantom);
    }
}

} // namespace
