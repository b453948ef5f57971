// A face 36 px high in a 1280 x 720 frame: the whole-picture pass shrinks it
// to 20 px for the 720 px detector, which sees no face under about 45 px.
// Once it moves, the detector looks at the moving region magnified, finds it,
// and the recogniser names it.
#include "test_pipeline_support.h"

#include "video/motion_gate.h"
#include "vision/synthetic_stream.h"

#include <opencv2/imgproc.hpp>

namespace {

using namespace qv;
using namespace qv::test;

constexpr const char* kPhoto = "london_030_neutral.jpg";
constexpr int kFaceHeight = 36;

class SmallMovingFace : public PipelineTest {
protected:
    // A real office frame from the demonstration camera, the people in it standing still.
    static cv::Mat office_frame()
    {
        SyntheticCCTVStream stream(1, "office_workstation", 1280, 720,
                                   std::filesystem::path(QV_SOURCE_DIR) / "assets" / "demo_faces");
        return stream.get_frame();
    }

    // The photo shrunk until its face, as the engine boxes it, is kFaceHeight
    // pixels high (the smallest it reports).
    cv::Mat photo_with_face_height(int height)
    {
        const cv::Mat photo = read_face_photo(kPhoto);
        const auto full = enrolment_engine_->detect_faces(photo);
        EXPECT_EQ(full.size(), 1u);
        if (full.empty())
            return {};
        std::string found_heights;
        for (int target = height; target < height + 6; ++target) {
            const double scale = static_cast<double>(target) / full.front().bbox.height;
            cv::Mat small;
            cv::resize(photo, small, {}, scale, scale, cv::INTER_AREA);
            const cv::Mat frame = frame_with_photo({1280, 720}, small, {600, 300});
            const cv::Rect around(520, 220, small.cols + 160, small.rows + 160);
            const auto found = enrolment_engine_->detect_faces_in(frame, {around});
            if (!found.empty() && found.front().bbox.height >= height)
                return small;
            found_heights += found.empty() ? " none" : " " + std::to_string(found.front().bbox.height);
        }
        ADD_FAILURE() << "no scale gives a " << height << " px face box; found:" << found_heights;
        return {};
    }
};

TEST_F(SmallMovingFace, A36PixelFaceIsDetectedAndRecognisedWhenItMoves)
{
    const std::int64_t person = enrol("Small", kPhoto);
    const cv::Mat small = photo_with_face_height(kFaceHeight);
    ASSERT_FALSE(small.empty());
    const cv::Mat office = office_frame();
    auto pipeline = pipeline_for(stored_camera());

    pipeline->process(office, true); // the empty office: the background
    std::optional<cv::Rect> named_at;
    for (int i = 0; i < 24 && !named_at; ++i) { // 3 s walking to the right
        advance(0.125);
        cv::Mat frame = office.clone();
        small.copyTo(frame(cv::Rect({300 + 10 * i, 420}, small.size())));
        const PipelineResult result = pipeline->process(frame, true);
        for (const Track& track : result.tracks)
            if (track.current_employee_id == person)
                named_at = track.bbox;
    }
    ASSERT_TRUE(named_at) << "the small face was never recognised";
    EXPECT_GE(named_at->height, kFaceHeight);
    EXPECT_LE(named_at->height, kFaceHeight + 5);
    EXPECT_GT(pipeline->motion_gate().region_passes(), 0u) << "found by a region pass at full resolution";
}

} // namespace
