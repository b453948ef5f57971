// The engine on the real bundled models and real photos.
#include "test_face_support.h"

#include "vision/face_geometry.h"
#include "vision/face_matching.h"

#include <opencv2/core.hpp>

#include <map>
#include <memory>

namespace {

using qv::DetectedFace;
using qv::FaceEngine;
using namespace qv::test;

class FaceEngineRealModels : public testing::Test {
protected:
    static void SetUpTestSuite() { engine_ = std::make_unique<FaceEngine>(bundled_models(), 0.6f, 0.5f); }
    static void TearDownTestSuite() { engine_.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(engine_->detector());
        ASSERT_TRUE(engine_->recognizer());
    }
    static FaceEngine& engine() { return *engine_; }

    static std::vector<DetectedFace> detect(const cv::Mat& frame, const std::vector<qv::GalleryEntry>& gallery = {})
    {
        return engine_->detect_and_recognize(frame, gallery);
    }

private:
    static inline std::unique_ptr<FaceEngine> engine_;
};

TEST_F(FaceEngineRealModels, OneFaceWithAVectorInEveryFixturePhoto)
{
    for (const char* name : kFacePhotos) {
        SCOPED_TRACE(name);
        const cv::Mat photo = read_face_photo(name);
        const auto faces = detect(photo);
        ASSERT_EQ(faces.size(), 1u);
        const DetectedFace& face = faces[0];
        EXPECT_EQ(face.embedding.total(), 128u);
        EXPECT_EQ(face.embedding.type(), CV_32F);
        EXPECT_EQ(face.landmarks.size(), 15u);
        EXPECT_GE(face.score, 0.7f);
        EXPECT_EQ(face.employee_name, "Unknown") << "nobody is enrolled";
        EXPECT_FALSE(face.employee_id.has_value());
        EXPECT_EQ(face.match_confidence, 0.0f);
        EXPECT_TRUE((cv::Rect(0, 0, photo.cols, photo.rows) & face.bbox) == face.bbox);

        const auto vector = engine().extract_embedding_from_image(photo);
        ASSERT_TRUE(vector.has_value());
        EXPECT_EQ(vector->total(), 128u);
        EXPECT_EQ(vector->type(), CV_32F);
    }
}

// The photo's face, found at its own size, must be found at the same place
// (plus the paste offset) in frames the detector sees scaled down or not at all.
TEST_F(FaceEngineRealModels, BoxesAndLandmarksComeBackInFramePixels)
{
    const cv::Mat photo = read_face_photo("london_005_neutral.jpg");
    const cv::Rect crop(30, 30, 440, 440); // fits a 640 x 480 frame
    const auto reference = detect(photo(crop).clone());
    ASSERT_EQ(reference.size(), 1u);
    const std::vector<float>& expected = reference[0].landmarks;
    const float tolerance = 0.08f * reference[0].bbox.width;

    const struct {
        cv::Size frame;
        cv::Point at;
    } cases[] = {{{1920, 1080}, {1310, 560}}, {{1280, 720}, {700, 240}}, {{640, 480}, {170, 20}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width << "x" << c.frame.height);
        const cv::Mat frame = frame_with_photo(c.frame, photo(crop), c.at);
        const auto faces = detect(frame);
        ASSERT_EQ(faces.size(), 1u);
        const auto& row = faces[0].landmarks;
        for (int i = 4; i < 14; ++i) {
            const float offset = static_cast<float>(i % 2 == 0 ? c.at.x : c.at.y);
            EXPECT_NEAR(row[i], expected[i] + offset, tolerance) << "landmark value " << i;
        }
        // Seen at a lower resolution the detector draws its box up to a fifth
        // larger around the same centre; a scaling fault would be off by the
        // whole scale factor.
        const cv::Rect box = faces[0].bbox;
        const cv::Rect ref = reference[0].bbox;
        EXPECT_NEAR(box.x + box.width / 2.0, ref.x + ref.width / 2.0 + c.at.x, tolerance);
        EXPECT_NEAR(box.y + box.height / 2.0, ref.y + ref.height / 2.0 + c.at.y, tolerance);
        EXPECT_NEAR(box.width, ref.width, 0.2 * ref.width);
        EXPECT_NEAR(box.height, ref.height, 0.2 * ref.height);
        EXPECT_FLOAT_EQ(faces[0].estimated_distance, qv::estimated_distance_m(box.height, c.frame.height));
        EXPECT_EQ(faces[0].pose_label, "front");
    }
}

TEST_F(FaceEngineRealModels, SamePersonMatchesAndEveryOtherPairDoesNot)
{
    std::map<std::string, cv::Mat> vectors;
    for (const char* name : kFacePhotos) {
        const auto vector = engine().extract_embedding_from_image(read_face_photo(name));
        ASSERT_TRUE(vector.has_value()) << name;
        vectors[name] = *vector;
    }
    float lowest_same = 1.0f;
    float highest_other = -1.0f;
    for (auto a = vectors.begin(); a != vectors.end(); ++a) {
        for (auto b = std::next(a); b != vectors.end(); ++b) {
            const float cosine = static_cast<float>(a->second.dot(b->second)
                                                    / (cv::norm(a->second) * cv::norm(b->second)));
            const bool same = person_of(a->first) == person_of(b->first);
            const bool matched = qv::decide_match({cosine}, engine().cosine_threshold).matched;
            EXPECT_EQ(matched, same) << a->first << " vs " << b->first << ": " << cosine;
            if (same)
                lowest_same = std::min(lowest_same, cosine);
            else
                highest_other = std::max(highest_other, cosine);
        }
    }
    RecordProperty("lowest_same_person_cosine", std::to_string(lowest_same));
    RecordProperty("highest_other_person_cosine", std::to_string(highest_other));
}

TEST_F(FaceEngineRealModels, RecognisesEnrolledPeopleInAFrame)
{
    std::vector<qv::GalleryEntry> gallery;
    const std::pair<std::int64_t, const char*> enrolled[] = {
        {1, "london_001_neutral.jpg"}, {4, "london_004_neutral.jpg"}, {5, "london_005_neutral.jpg"},
        {30, "london_030_neutral.jpg"}, {50, "lisa_session1_a.jpg"}, {60, "astronaut_eileen_collins.png"}};
    for (const auto& [id, photo] : enrolled) {
        const auto vector = engine().extract_embedding_from_image(read_face_photo(photo));
        ASSERT_TRUE(vector.has_value()) << photo;
        gallery.push_back({id, photo, *vector, static_cast<int>(id % 3) + 1});
    }
    const struct {
        const char* photo;
        std::optional<std::int64_t> id;
    } cases[] = {
        {"london_001_smiling.jpg", 1}, {"london_030_smiling.jpg", 30}, {"lisa_session2_b.jpg", 50},
        {"london_042_smiling.jpg", std::nullopt}, // never enrolled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photo);
        const cv::Mat photo = read_face_photo(c.photo);
        const auto faces = detect(frame_with_photo({1280, 720}, photo, {300, 40}), gallery);
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(faces[0].employee_id, c.id);
        if (c.id) {
            EXPECT_EQ(faces[0].access_level, static_cast<int>(*c.id % 3) + 1);
            EXPECT_GE(faces[0].match_confidence, 0.5f);
        } else {
            EXPECT_EQ(faces[0].employee_name, "Unknown");
            EXPECT_LT(faces[0].match_confidence, 0.5f);
        }
    }
}

// Flat dark frames make this YuNet report faces (0.7-0.9) that are not there.
TEST_F(FaceEngineRealModels, NoPhantomFacesOnFlatDarkFrames)
{
    const cv::Mat black(405, 720, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat raw_rows;
    engine().detector()->setInputSize(black.size());
    engine().detector()->detect(black, raw_rows);
    ASSERT_GE(raw_rows.rows, 1) << "the detector itself reports the phantom";

    cv::Mat noisy(360, 640, CV_8UC3, cv::Scalar(15, 5, 0));
    cv::Mat noise(noisy.size(), CV_8UC3);
    cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 4);
    noisy += noise;
    const struct {
        const char* name;
        cv::Mat frame;
    } cases[] = {
        {"black 720 x 405", black},
        {"black 1280 x 720, seen at 720 x 405", cv::Mat(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0))},
        {"backdrop blue 720 x 405", cv::Mat(405, 720, CV_8UC3, cv::Scalar(40, 30, 25))},
        {"backdrop blue 640 x 360", cv::Mat(360, 640, CV_8UC3, cv::Scalar(40, 30, 25))},
        {"dark 640 x 480", cv::Mat(480, 640, CV_8UC3, cv::Scalar(15, 5, 0))},
        {"dark noisy 640 x 360", noisy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(detect(c.frame).empty());
        EXPECT_FALSE(engine().extract_embedding_from_image(c.frame).has_value());
    }

    // A real face on the same black backdrop is still found, and only once.
    const cv::Mat photo = read_face_photo("london_025_neutral.jpg");
    cv::Mat with_face(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0));
    photo.copyTo(with_face(cv::Rect(cv::Point(600, 150), photo.size())));
    EXPECT_EQ(detect(with_face).size(), 1u);
}

// The detection confidence chosen on the settings page is the detector's
// threshold: a face scored below it is not reported.
TEST_F(FaceEngineRealModels, TheConfidenceThresholdDecidesWhichFacesAreFound)
{
    const cv::Mat frame = frame_with_photo({1280, 720}, read_face_photo("london_004_neutral.jpg"), {400, 100});
    const std::vector<DetectedFace> found = detect(frame);
    ASSERT_EQ(found.size(), 1u);
    const float score = found[0].score;
    if (score >= 0.985f)
        GTEST_SKIP() << "the face scores " << score << ": no settable threshold lies above it";

    engine().conf_threshold = score + 0.005f;
    EXPECT_TRUE(detect(frame).empty()) << "score " << score;
    engine().conf_threshold = score - 0.005f;
    EXPECT_EQ(detect(frame).size(), 1u) << "score " << score;
    engine().conf_threshold = 5.0f; // beyond the range: held at 0.99
    EXPECT_TRUE(detect(frame).empty());
    engine().conf_threshold = 0.6f;
    EXPECT_EQ(detect(frame).size(), 1u);
}

TEST_F(FaceEngineRealModels, OddFramesGiveNoFacesOrAreConverted)
{
    const cv::Mat photo = read_face_photo("london_004_neutral.jpg");
    cv::Mat grey, bgra;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(photo, bgra, cv::COLOR_BGR2BGRA);
    EXPECT_EQ(detect(grey).size(), 1u) << "single-channel frames are converted";
    EXPECT_EQ(detect(bgra).size(), 1u) << "four-channel frames are converted";
    EXPECT_TRUE(engine().extract_embedding_from_image(grey).has_value());
    EXPECT_TRUE(engine().extract_embedding_from_image(bgra).has_value());

    cv::Mat deep;
    photo.convertTo(deep, CV_16U, 256.0);
    const cv::Mat empty_frames[] = {cv::Mat(), cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)),
                                    cv::Mat(35, 640, CV_8UC3, cv::Scalar(90, 90, 90)), deep};
    for (const cv::Mat& frame : empty_frames) {
        SCOPED_TRACE(testing::Message() << frame.cols << "x" << frame.rows << " depth " << frame.depth());
        EXPECT_TRUE(detect(frame).empty());
        EXPECT_FALSE(engine().extract_embedding_from_image(frame).has_value());
    }
}

TEST_F(FaceEngineRealModels, EnrolmentAtFullSizeDoesNotBreakTheNextFrame)
{
    const cv::Mat photo = read_face_photo("london_006_neutral.jpg"); // 500 x 500
    ASSERT_TRUE(engine().extract_embedding_from_image(photo).has_value());
    EXPECT_EQ(engine().input_size(), photo.size());
    const auto faces = detect(frame_with_photo({1280, 720}, photo, {100, 100}));
    EXPECT_EQ(faces.size(), 1u);
    EXPECT_EQ(engine().input_size(), cv::Size(720, 405));
}

TEST(FaceEngineModels, MissingOrUndersizedModelsAreReportedAndTheEngineStaysUsable)
{
    TempDir dir;
    {
        std::ofstream(dir / "tiny.onnx", std::ios::binary) << std::string(5000, 'x');
    }
    const struct {
        const char* name;
        qv::FaceModelPaths paths;
        std::vector<std::string> lines;
    } cases[] = {
        {"both missing",
         {dir / "absent_yunet.onnx", dir / "absent_sface.onnx"},
         {"[FaceEngine] YuNet model missing at " + (dir / "absent_yunet.onnx").string(),
          "[FaceEngine] SFace model missing at " + (dir / "absent_sface.onnx").string()}},
        {"undersized recogniser",
         {bundled_models().detector, dir / "tiny.onnx"},
         {"[FaceEngine] SFace model missing at " + (dir / "tiny.onnx").string()}},
        {"detector folder instead of a file",
         {dir.path(), bundled_models().recognizer},
         {"[FaceEngine] YuNet model missing at " + dir.path().string()}},
    };
    const cv::Mat photo = read_face_photo("london_001_neutral.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        FaceEngine engine(c.paths, 0.6f, 0.5f);
        const std::string output = testing::internal::GetCapturedStdout();
        std::string expected;
        for (const auto& line : c.lines)
            expected += line + "\n";
        EXPECT_EQ(output, expected);
        EXPECT_TRUE(engine.detect_and_recognize(photo, {}).empty());
        EXPECT_FALSE(engine.extract_embedding_from_image(photo).has_value());
    }
}

TEST(FaceEngineModels, AFileThatIsNotAModelIsAnErrorLineNotACrash)
{
    TempDir dir;
    {
        std::ofstream(dir / "junk.onnx", std::ios::binary) << std::string(20000, 'j');
    }
    testing::internal::CaptureStdout();
    FaceEngine engine({dir / "junk.onnx", bundled_models().recognizer}, 0.6f, 0.5f);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.rfind("[FaceEngine] Error loading models: ", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << "one line: " << output;
    EXPECT_FALSE(engine.detector());
    EXPECT_TRUE(engine.recognizer());
    EXPECT_TRUE(engine.detect_and_recognize(read_face_photo("london_001_neutral.jpg"), {}).empty());
}

} // namespace
