// The start-up engine shared by the window and the enrolment worker: the
// worker reads portraits (extract_embedding_from_image) while the window
// computes the learner's vectors (face_vector) and saves the Gemini
// settings (configure_gemini). Every answer matches the one the engine
// gives alone, and a ThreadSanitizer build sees no race.

#include "test_face_support.h"
#include "threads/guarded_thread.h"

#include <gtest/gtest.h>

#include <mutex>

namespace qv::test {
namespace {

TEST(FaceEngineSharing, EnrolmentWhileTheWindowUsesTheEngineGivesTheLoneAnswers)
{
    FaceEngine engine(bundled_models(), 0.6f, 0.5f);
    const cv::Mat portrait = read_face_photo("london_001_neutral.jpg");
    const cv::Mat learner_frame = read_face_photo("london_004_neutral.jpg");
    const auto alone = engine.extract_embedding_from_image(portrait);
    ASSERT_TRUE(alone.has_value());
    // The learner page's row: the largest face the engine finds in its frame.
    const std::vector<DetectedFace> faces = engine.detect_and_recognize(learner_frame, {});
    ASSERT_FALSE(faces.empty());
    const std::vector<float> row = faces.front().landmarks;
    const auto window_alone = engine.face_vector(learner_frame, row);
    ASSERT_TRUE(window_alone.has_value());

    constexpr int kRounds = 15;
    std::mutex mutex;
    int enrolled = 0;
    int mismatched = 0;
    GuardedThread enrolment("Test", [&](const std::atomic<bool>&) {
        for (int i = 0; i < kRounds; ++i) {
            const auto vector = engine.extract_embedding_from_image(portrait);
            const std::lock_guard lock(mutex);
            ++enrolled;
            if (!vector || cv::norm(*vector, *alone, cv::NORM_INF) != 0.0)
                ++mismatched;
        }
    });
    int window_rounds = 0;
    int window_mismatched = 0;
    while (!enrolment.finished()) {
        const auto vector = engine.face_vector(learner_frame, row);
        if (!vector || cv::norm(*vector, *window_alone, cv::NORM_INF) != 0.0)
            ++window_mismatched;
        engine.configure_gemini(window_rounds % 2 == 0, "", "gemini-test");
        ++window_rounds;
    }
    ASSERT_TRUE(enrolment.stop());
    const std::lock_guard lock(mutex);
    EXPECT_EQ(enrolled, kRounds);
    EXPECT_EQ(mismatched, 0);
    EXPECT_GT(window_rounds, 0);
    EXPECT_EQ(window_mismatched, 0);
}

} // namespace
} // namespace qv::test
