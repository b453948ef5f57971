// Streams that misbehave, through a motion-gated pipeline with the real
// models: a frozen stream, a shaking camera, lights switching, a stream that
// changes resolution, a database with nobody enrolled. None may crash, name
// anyone but the person shown, or keep the detector on the whole picture
// frame after frame.
#include "test_pipeline_support.h"

#include "video/motion_gate.h"
#include "vision/synthetic_stream.h"

#include <opencv2/imgproc.hpp>

#include <functional>

namespace {

using namespace qv;
using namespace qv::test;

constexpr int kFrames = 60;          // 6 s at 10 analysed frames a second
constexpr double kFrameSeconds = 0.1;

// A real office picture with the walker's photo standing in it, the face
// about 100 px high, as a person a few metres from the camera.
cv::Mat office_with_walker()
{
    SyntheticCCTVStream stream(1, "office_workstation", 1280, 720,
                               std::filesystem::path(QV_SOURCE_DIR) / "assets" / "demo_faces");
    cv::Mat frame = stream.get_frame();
    cv::Mat photo;
    cv::resize(read_face_photo(kWalker), photo, {200, 200}, 0, 0, cv::INTER_AREA);
    photo.copyTo(frame(cv::Rect(cv::Point(540, 220), photo.size())));
    return frame;
}

cv::Mat shifted(const cv::Mat& frame, int dx, int dy)
{
    const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat out;
    cv::warpAffine(frame, out, move, frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

struct BadStream {
    const char* what;
    std::function<cv::Mat(const cv::Mat& scene, int frame)> frame_at;
    bool enrolled;        // the person shown is enrolled
    int most_whole_passes; // of kFrames
};

class PipelineBadInput : public PipelineTest, public ::testing::WithParamInterface<BadStream> {};

TEST_P(PipelineBadInput, NoCrashNoWrongIdentityAndTheDetectorStaysBounded)
{
    const BadStream& stream = GetParam();
    const std::int64_t walker = stream.enrolled ? enrol("Avery", kWalker) : 0;
    if (stream.enrolled)
        enrol("Blake", "london_025_neutral.jpg"); // someone else to be mistaken for
    auto pipeline = pipeline_for(stored_camera());
    const cv::Mat scene = office_with_walker();

    bool named = false;
    for (int i = 0; i < kFrames; ++i) {
        const PipelineResult result = pipeline->process(stream.frame_at(scene, i), true);
        for (const Track& track : result.tracks) {
            if (!track.current_employee_id)
                continue;
            EXPECT_EQ(track.current_employee_id, walker) << stream.what << ", frame " << i;
            named = true;
        }
        advance(kFrameSeconds);
    }
    EXPECT_EQ(named, stream.enrolled) << stream.what;
    EXPECT_LE(pipeline->motion_gate().whole_passes(), static_cast<std::uint64_t>(stream.most_whole_passes))
        << stream.what;
    if (!stream.enrolled) {
        EXPECT_EQ(attendance_rows(), 0) << stream.what;
    }
}

// Whole passes allowed: the first frame and the periodic one every 3 s, with
// a margin; a picture changing all over also searches it whole for the 4 s
// it takes to be judged flicker, then only periodically (never all 60).
INSTANTIATE_TEST_SUITE_P(
    Streams, PipelineBadInput,
    ::testing::Values(
        BadStream{"frozen stream", [](const cv::Mat& scene, int) { return scene; }, true, 4},
        BadStream{"camera shake",
                  [](const cv::Mat& scene, int i) { return shifted(scene, i % 2 ? 12 : -12, i % 3 ? 6 : -6); }, true,
                  4 + 40},
        BadStream{"lights switching",
                  [](const cv::Mat& scene, int i) {
                      cv::Mat lit;
                      scene.convertTo(lit, -1, i % 2 ? 1.0 : 0.55, 0.0);
                      return lit;
                  },
                  true, 4 + 40},
        BadStream{"resolution changes half-way",
                  [](const cv::Mat& scene, int i) {
                      if (i < kFrames / 2)
                          return scene;
                      cv::Mat small;
                      cv::resize(scene, small, {960, 540}, 0, 0, cv::INTER_AREA);
                      return small;
                  },
                  true, 6},
        BadStream{"nobody enrolled", [](const cv::Mat& scene, int) { return scene; }, false, 4}),
    [](const ::testing::TestParamInfo<BadStream>& info) {
        std::string name;
        for (const char c : std::string(info.param.what))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

} // namespace
