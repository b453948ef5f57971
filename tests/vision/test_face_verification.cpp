// Verification cache, face signature and the hand-off to the verifier.
#include "test_face_support.h"

#include "utils/clock.h"
#include "vision/face_signature.h"
#include "vision/verification_cache.h"

#include <opencv2/core.hpp>

#include <memory>

namespace {

using namespace qv::test;
using qv::VerificationCache;

// Checks how a face that recognition cannot settle is handed to an identity verifier and how the
// answer comes back. The first tests pin the two building blocks: a signature computed from the
// embedding, and a cache that keeps an answer or a pending mark under that signature until it
// expires. The fixture then runs a FaceEngine on one still frame with a verifier that records its
// calls, so a request shows as a recorded call and an answer as a name on a later detection. Time
// comes from a manual clock that the tests advance themselves.
std::shared_ptr<qv::ManualClock> morning_clock()
{
    return std::make_shared<qv::ManualClock>(QDateTime(QDate(2024, 5, 8), QTime(9, 15, 30)));
}

TEST(FaceSignature, Md5OfTheRoundedValues)
{
    EXPECT_EQ(qv::face_signature(cv::Mat::zeros(1, 128, CV_32F)), "bf619eac0cdf3f68d496ea9344137e8b");

    cv::Mat pattern(1, 128, CV_32F);
    // The values run from -8 * 0.113 = -0.904 to 0.904 and repeat after 17 steps, so both signs
    // and zero are covered.
    for (int i = 0; i < 128; ++i)
        pattern.at<float>(i) = static_cast<float>(((i % 17) - 8) * 0.113);
    const std::string expected = "5512f15f9008c6ed8a39e5550cfd678a"; // computed independently
    EXPECT_EQ(qv::face_signature(pattern), expected);
    EXPECT_EQ(qv::face_signature(pattern.reshape(1, 128)), expected) << "a column holds the same values";

    cv::Mat nudged = pattern * 1.004; // each value moves by < 0.004, none across a rounding boundary
    EXPECT_EQ(qv::face_signature(nudged), expected);
    // Element 3 moves from about -0.567 to -0.467, far enough to change its rounded value; one
    // changed element must be enough to change the signature.
    nudged.at<float>(3) += 0.1f;
    EXPECT_NE(qv::face_signature(nudged), expected);

    EXPECT_EQ(qv::face_signature(cv::Mat::zeros(1, 127, CV_32F)), "");
    EXPECT_EQ(qv::face_signature(cv::Mat()), "");
}

TEST(VerificationCacheTest, EntriesLiveForTheirLifetimeAndExpiredOnesAreEvicted)
{
    const auto clock = morning_clock();
    qv::ScopedClock scoped(clock);
    VerificationCache cache;
    // The lifetime is given by the writer, so confirmed and rejected answers can expire at
    // different times in the same cache.
    cache.put("a", 7, "Ana", 2, 0.93f, qv::kConfirmedVerificationSeconds);
    clock->advance_ms(29'900);
    const auto found = cache.find("a");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->employee_id, 7);
    EXPECT_EQ(found->name, "Ana");
    EXPECT_EQ(found->access_level, 2);
    EXPECT_FLOAT_EQ(found->confidence, 0.93f);

    // 29.9 s + 0.1 s lands exactly on the 30 s limit, so an entry is already gone at its expiry
    // time, not just after it. The lookup hides the entry but leaves it stored, which is why the
    // size is still 1.
    clock->advance_ms(100);
    EXPECT_FALSE(cache.find("a").has_value()) << "expired at 30 s";
    EXPECT_EQ(cache.size(), 1u);
    cache.put("b", std::nullopt, "Unknown", 1, 0.0f, qv::kRejectedVerificationSeconds);
    EXPECT_EQ(cache.size(), 1u) << "writing drops the expired entry";

    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
}

TEST(VerificationCacheTest, OnePendingRequestPerSignatureUntilItExpires)
{
    const auto clock = morning_clock();
    qv::ScopedClock scoped(clock);
    VerificationCache cache;
    // The pending mark is an ordinary entry without an employee id, so find returns it and a
    // caller can show its name while the answer is outstanding.
    ASSERT_TRUE(cache.try_begin_pending("sig"));
    const auto pending = cache.find("sig");
    ASSERT_TRUE(pending.has_value());
    EXPECT_FALSE(pending->employee_id.has_value());
    EXPECT_EQ(pending->name, "Verifying...");
    EXPECT_FALSE(cache.try_begin_pending("sig"));
    EXPECT_TRUE(cache.try_begin_pending("other"));
    clock->advance_ms(11'900);
    // A refused attempt must not renew the mark: after this one at 11.9 s, the entry still expires
    // at 12 s counted from the first attempt.
    EXPECT_FALSE(cache.try_begin_pending("sig"));
    clock->advance_ms(100);
    EXPECT_TRUE(cache.try_begin_pending("sig")) << "pending lasts 12 s";
}

// Records the requests; optionally answers at once as a confirmed match.
class RecordingVerifier : public qv::IdentityVerifier {
public:
    struct Call {
        cv::Mat crop;
        std::vector<qv::CandidateProfile> profiles;
        std::string signature;
    };
    void verify_async(cv::Mat crop, std::vector<qv::CandidateProfile> profiles, std::string signature,
                      std::shared_ptr<VerificationCache> cache) override
    {
        // The answer is stored before verify_async returns, and before signature is moved into the
        // record below; after the move the key would be lost.
        if (confirm_id)
            cache->put(signature, confirm_id, "Confirmed", 3, 0.93f, qv::kConfirmedVerificationSeconds);
        calls.push_back({std::move(crop), std::move(profiles), std::move(signature)});
    }
    std::vector<Call> calls;
    std::optional<std::int64_t> confirm_id;
};

// The fixture measures the embedding of the face in the frame first, then builds gallery entries
// at a chosen cosine to it. That lets a test pick the similarity directly instead of searching for
// photos that happen to give it.
class FaceVerificationHandOff : public testing::Test {
protected:
    void SetUp() override
    {
        engine_ = std::make_unique<qv::FaceEngine>(bundled_models(), 0.6f, 0.5f);
        engine_->configure_gemini(true, "test-key", "gemini-2.5-flash");
        engine_->set_identity_verifier(verifier_);
        frame_ = frame_with_photo({1280, 720}, read_face_photo("london_037_neutral.jpg"), {400, 100});
        // With an empty gallery and no candidates this detection sends no request, so the tests
        // start with no recorded calls and no pending mark.
        const auto faces = engine_->detect_and_recognize(frame_, {});
        ASSERT_EQ(faces.size(), 1u);
        feature_ = faces[0].embedding.clone();
    }

    std::vector<qv::GalleryEntry> gallery_at(double cosine)
    {
        return {{21, "Dee", vector_at_cosine(feature_, cosine), 2}};
    }
    // Reads candidates_ at the time of the call, so a test can change the list between two
    // detections of the same frame.
    std::vector<qv::DetectedFace> detect(const std::vector<qv::GalleryEntry>& gallery)
    {
        return engine_->detect_and_recognize(frame_, gallery, candidates_);
    }

    // The clock must be declared before scoped_, which is initialised from it, since members are
    // initialised in declaration order.
    std::shared_ptr<qv::ManualClock> clock_ = morning_clock();
    qv::ScopedClock scoped_{clock_};
    std::shared_ptr<RecordingVerifier> verifier_ = std::make_shared<RecordingVerifier>();
    std::unique_ptr<qv::FaceEngine> engine_;
    cv::Mat frame_;
    cv::Mat feature_;
    std::vector<qv::CandidateProfile> candidates_{{5, "Eve", "eve.jpg", 1}, {21, "Dee", "dee.jpg", 2}};
};

TEST_F(FaceVerificationHandOff, AnUncertainFaceIsSentOnceWithItsCropCandidatesAndSignature)
{
    // 0.445 sits just above the 0.44 floor used in the next test and is still too low to name the
    // face directly.
    const auto gallery = gallery_at(0.445);
    const auto faces = detect(gallery);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_FALSE(faces[0].employee_id.has_value());
    EXPECT_NEAR(faces[0].match_confidence, 0.445f, 1e-3);

    ASSERT_EQ(verifier_->calls.size(), 1u);
    const auto& call = verifier_->calls[0];
    EXPECT_EQ(call.signature, qv::face_signature(feature_));
    // Two candidates were offered, but just the one the gallery entry resembles, id 21, is passed
    // on.
    ASSERT_EQ(call.profiles.size(), 1u);
    EXPECT_EQ(call.profiles[0].id, 21);
    const cv::Rect box = faces[0].bbox;
    // The crop adds a fifth of the box on each side, with integer division: a box 103 wide gives
    // 103 + 2 * 20 = 143.
    EXPECT_EQ(call.crop.size(), cv::Size(box.width + 2 * (box.width / 5), box.height + 2 * (box.height / 5)));

    // The frame is unchanged, so its signature is too, and the pending mark from the first
    // detection holds back this request and the one at 11.9 s. At 12.1 s the mark has expired.
    detect(gallery);
    clock_->advance_ms(11'900);
    detect(gallery);
    EXPECT_EQ(verifier_->calls.size(), 1u) << "pending for 12 s";
    clock_->advance_ms(200);
    detect(gallery);
    EXPECT_EQ(verifier_->calls.size(), 2u) << "the expired entry allows a new request";
}

TEST_F(FaceVerificationHandOff, NoRequestBelowTheFloorOrWithoutCandidatesOrWhenOff)
{
    // The cases share one face and the clock stands still, so a request made in one case would
    // leave a pending mark that could hide a fault in the next. Checking after every detection
    // rules that out.
    detect(gallery_at(0.425));
    EXPECT_TRUE(verifier_->calls.empty()) << "below 0.44";

    candidates_.clear();
    detect(gallery_at(0.47));
    EXPECT_TRUE(verifier_->calls.empty()) << "no candidates";

    candidates_ = {{5, "Eve", "eve.jpg", 1}};
    detect(gallery_at(0.47));
    EXPECT_TRUE(verifier_->calls.empty()) << "the resembled person has no profile";

    // The matching profile is back, so the switch is the one remaining reason for silence; the
    // last case turns it on again to test the direct match alone.
    candidates_ = {{21, "Dee", "dee.jpg", 2}};
    engine_->configure_gemini(false, "test-key", "gemini-2.5-flash");
    detect(gallery_at(0.47));
    EXPECT_TRUE(verifier_->calls.empty()) << "verification off";

    engine_->configure_gemini(true, "test-key", "gemini-2.5-flash");
    detect(gallery_at(0.70));
    EXPECT_TRUE(verifier_->calls.empty()) << "a direct match";
}

TEST_F(FaceVerificationHandOff, AConfirmedAnswerNamesTheFaceOnLaterFrames)
{
    // The recorded answer uses a name and access level that differ from the gallery's "Dee" and 2,
    // so the later checks prove the result comes from the cache entry.
    verifier_->confirm_id = 21;
    const auto gallery = gallery_at(0.46);
    const auto first = detect(gallery);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].employee_id.has_value()) << "the answer affects later frames only";

    const auto later = detect(gallery);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].employee_id, 21);
    EXPECT_EQ(later[0].employee_name, "Confirmed");
    EXPECT_EQ(later[0].access_level, 3);
    EXPECT_FLOAT_EQ(later[0].match_confidence, 0.93f);

    // Clearing drops the confirmed entry. The verifier answers again during this detection, but as
    // on the first frame that answer comes too late for the face being returned.
    engine_->clear_verification_cache();
    EXPECT_FALSE(detect(gallery)[0].employee_id.has_value());
}

TEST(FaceEngineSettings, ConfigureGeminiNormalisesTheModelAndFallsBackForTheKey)
{
    // Neither model file exists, so constructing the engine and changing its settings must work
    // without loaded models.
    qv::FaceEngine engine({"/nonexistent/a.onnx", "/nonexistent/b.onnx"}, 0.6f, 0.5f);
    engine.configure_gemini(true, "key-1", "  models/gemini-2.5-flash ");
    EXPECT_TRUE(engine.gemini_enabled());
    EXPECT_EQ(engine.gemini_api_key(), "key-1");
    EXPECT_EQ(engine.gemini_model(), "gemini-2.5-flash");

    qputenv("GEMINI_API_KEY", "from-env");
    engine.configure_gemini(false, "", "");
    // The variable is removed before the getters run, so the key must have been read and stored
    // during configure_gemini.
    qunsetenv("GEMINI_API_KEY");
    EXPECT_FALSE(engine.gemini_enabled());
    EXPECT_EQ(engine.gemini_api_key(), "from-env");
    EXPECT_EQ(engine.gemini_model(), "gemini-1.5-flash");
}

} // namespace
