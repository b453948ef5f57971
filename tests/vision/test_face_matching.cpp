/*
 * Covers the path from a face vector to a decision about who it is. EnrolledMatrix turns a gallery
 * into one best cosine per person, and decide_match picks a winner from that list by position.
 * When there is no direct match, the hand-off functions decide whether to ask for verification,
 * which crop to use and which candidates to compare. Positions in the similarity list must line up
 * with the persons list, because the decision carries indexes, not ids.
 */
#include "vision/face_matching.h"
#include "vision/verification_handoff.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

using qv::decide_match;

TEST(FaceMatching, ThresholdAndMarginRules)
{
    // A match needs the best value to reach the threshold, which is never taken below 0.5, and
    // then either a sufficient margin or a best value of at least 0.58. So 0.58 against 0.56
    // passes with a margin of 0.02, while 0.55 against 0.52 fails with 0.03. With no runner-up, or
    // one below zero, the margin is set to 1.0 instead of being subtracted.
    const struct {
        const char* name;
        std::vector<float> similarities;
        float cosine_threshold;
        bool matched;
        int best_index;
        float margin;
    } cases[] = {
        {"0.55 / 0.52: margin 0.03 is too small", {0.55f, 0.52f}, 0.5f, false, 0, 0.03f},
        {"0.58 / 0.56: confident enough without a margin", {0.56f, 0.58f}, 0.5f, true, 1, 0.02f},
        {"0.56 / 0.50: margin 0.06 suffices", {0.50f, 0.56f}, 0.5f, true, 1, 0.06f},
        {"one person at 0.50 matches", {0.50f}, 0.5f, true, 0, 1.0f},
        {"one person at 0.49 does not", {0.49f}, 0.5f, false, 0, 1.0f},
        {"a threshold of 0.4 acts as 0.5", {0.45f}, 0.4f, false, 0, 1.0f},
        {"0.65 rejects 0.60 although it is >= 0.58", {0.60f}, 0.65f, false, 0, 1.0f},
        {"0.65 accepts 0.65", {0.65f}, 0.65f, true, 0, 1.0f},
        {"a runner-up below zero counts as margin 1.0", {0.52f, -0.1f}, 0.5f, true, 0, 1.0f},
        {"runner-up is the second highest, not the second listed", {0.53f, 0.2f, 0.55f}, 0.5f, false, 2, 0.02f},
        {"equal values keep list order", {0.7f, 0.7f}, 0.5f, true, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decision = decide_match(c.similarities, c.cosine_threshold);
        EXPECT_EQ(decision.matched, c.matched);
        EXPECT_EQ(decision.best_index, c.best_index);
        // A tolerance is needed because subtracting two floats such as 0.55 and 0.52 need not give
        // exactly 0.03f.
        EXPECT_NEAR(decision.margin, c.margin, 1e-6);
    }
}

TEST(FaceMatching, NoPersonsMeansNoMatchAndBestMinusOne)
{
    const auto decision = decide_match({}, 0.5f);
    EXPECT_FALSE(decision.matched);
    // -1 is the lowest possible cosine, so it cannot pass a threshold; the index of -1 must not be
    // used to look up a person.
    EXPECT_EQ(decision.best, -1.0f);
    EXPECT_EQ(decision.best_index, -1);
}

// A unit vector along axis `axis`, or a mix of two axes.
cv::Mat axis_vector(int axis, float scale = 1.0f)
{
    cv::Mat v = cv::Mat::zeros(1, 128, CV_32F);
    // The scale changes the length but not the direction, so a positive scale must leave every
    // cosine as it was.
    v.at<float>(axis) = scale;
    return v;
}

qv::GalleryEntry person(std::int64_t id, const std::string& name, std::vector<cv::Mat> rows)
{
    qv::GalleryEntry entry;
    entry.employee_id = id;
    entry.name = name;
    // Stacks one vector per row, so a person with several vectors becomes several matrix rows.
    cv::vconcat(rows, entry.vectors);
    return entry;
}

TEST(EnrolledMatrix, BestRowPerPersonOverUnnormalisedVectors)
{
    cv::Mat mixed = axis_vector(0, 3.0f);
    mixed.at<float>(1) = 4.0f; // length 5: cosine with axis 0 is 0.6
    const std::vector<qv::GalleryEntry> gallery{
        person(7, "Ana", {axis_vector(5, 9.0f), mixed}),
        person(9, "Ben", {axis_vector(1, 0.2f)}),
    };
    qv::EnrolledMatrix matrix;
    matrix.ensure_built_from(gallery);
    ASSERT_EQ(matrix.row_count(), 3);
    ASSERT_EQ(matrix.persons().size(), 2u);
    EXPECT_EQ(matrix.persons()[1].name, "Ben");

    // Ana's rows score 0 and 3 / 5 = 0.6, and the better one counts. Without normalising, the
    // second would give 3 * 42 = 126.
    const auto similarities = matrix.person_similarities(axis_vector(0, 42.0f));
    ASSERT_EQ(similarities.size(), 2u);
    EXPECT_NEAR(similarities[0], 0.6f, 1e-5);
    EXPECT_NEAR(similarities[1], 0.0f, 1e-5);
}

TEST(EnrolledMatrix, RebuildsForANewGalleryEvenWithEqualShape)
{
    qv::EnrolledMatrix matrix;
    {
        // This gallery is destroyed at the end of the block, so the next one may occupy the same
        // memory. Recognising a gallery by address or shape could then keep the stale vector.
        const std::vector<qv::GalleryEntry> first{person(1, "Ana", {axis_vector(0)})};
        matrix.ensure_built_from(first);
        EXPECT_NEAR(matrix.person_similarities(axis_vector(0))[0], 1.0f, 1e-5);
    }
    // The next refresh: same person, same shape, a new vector.
    const std::vector<qv::GalleryEntry> second{person(1, "Ana", {axis_vector(3)})};
    matrix.ensure_built_from(second);
    EXPECT_NEAR(matrix.person_similarities(axis_vector(0))[0], 0.0f, 1e-5);
    EXPECT_NEAR(matrix.person_similarities(axis_vector(3))[0], 1.0f, 1e-5);

    // An empty gallery must also clear the old rows, or removed people could still be matched.
    matrix.ensure_built_from({});
    EXPECT_TRUE(matrix.empty());
    EXPECT_TRUE(matrix.person_similarities(axis_vector(3)).empty());
}

TEST(VerificationHandOff, WhenToAsk)
{
    const struct {
        const char* name;
        bool enabled, has_candidates, direct_match;
        float best;
        bool ask;
    } cases[] = {
        {"0.43 never asks", true, true, false, 0.43f, false},
        {"0.44 without a direct match asks", true, true, false, 0.44f, true},
        {"a direct match needs no check", true, true, true, 0.70f, false},
        {"verification off", false, true, false, 0.47f, false},
        {"no candidates to compare", true, false, false, 0.47f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::should_request_verification(c.enabled, c.has_candidates, c.direct_match, c.best), c.ask);
    }
}

TEST(VerificationHandOff, CropIsTheGrownBoxClampedToTheFrame)
{
    // The box grows by a fifth of its size on each side: 50 x 60 gains 10 and 12, so (100, 100)
    // moves to (90, 88). In the last case the grown box starts at (612, 452), and the frame edge
    // leaves 28 x 28, which is refused.
    const cv::Size frame(640, 480);
    EXPECT_EQ(qv::verification_crop_box({100, 100, 50, 60}, frame), cv::Rect(90, 88, 70, 84));
    EXPECT_EQ(qv::verification_crop_box({0, 0, 50, 60}, frame), cv::Rect(0, 0, 60, 72));
    EXPECT_EQ(qv::verification_crop_box({620, 460, 40, 40}, frame), std::nullopt) << "28 x 28 after clamping";
}

TEST(VerificationHandOff, CandidatesOfTheTwoBestRankedPersonsInRankOrder)
{
    const std::vector<qv::EnrolledPerson> persons{{1, "Ana", 1}, {2, "Ben", 1}, {3, "Cai", 2}};
    const std::vector<qv::CandidateProfile> candidates{{1, "Ana", "", 1}, {2, "Ben", "", 1}, {3, "Cai", "", 2}};
    // Nobody reaches 0.5, but the decision still ranks Ben (0.46) before Cai (0.45), and the
    // candidates follow that order, leaving Ana out.
    const auto decision = decide_match({0.30f, 0.46f, 0.45f}, 0.5f);
    const auto kept = qv::candidates_for(decision, persons, candidates);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, 2);
    EXPECT_EQ(kept[1].id, 3);

    // Ana ranks third, and she must not move up when the two best have no candidate profile.
    const std::vector<qv::CandidateProfile> only_ana{{1, "Ana", "", 1}};
    EXPECT_TRUE(qv::candidates_for(decision, persons, only_ana).empty());
}

} // namespace
