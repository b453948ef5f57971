// Synthetic scenes and the demonstration faces: drawn heads without photos,
// pasted photos only where they fit, and pasted faces that the face detector
// finds the way the live pipeline runs it (frame scaled to 720 wide).

#include "support/temp_dir.h"
#include "vision/synthetic_scenes.h"
#include "vision/synthetic_stream.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect/face.hpp>

#include <filesystem>
#include <fstream>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Channels are in OpenCV's blue, green, red order. The tests recognise a drawn head by this exact
// value at its centre, so it has to change together with the drawing colour.
const cv::Vec3b kSkin(190, 205, 230);
const fs::path kDemoFaces = fs::path(QV_SOURCE_DIR) / "assets" / "demo_faces";
const fs::path kDetectorModel = fs::path(QV_SOURCE_DIR) / "assets" / "models" / "face_detection_yunet.onnx";

// The head square reaches 24 px to each side of its centre, and its far edge must be strictly
// below the frame size. With the centre at x 360 the edge is 384, so a 385 px wide frame passes
// and a 384 px one does not.
bool head_square_inside(const PersonAgent& agent, const cv::Mat& frame)
{
    const cv::Point head = agent.head_centre();
    return head.x - 24 >= 0 && head.y - 24 >= 0 && head.x + 24 < frame.cols && head.y + 24 < frame.rows;
}

// Every test gets its own photo directory, which stays empty unless the test fills it, so photos
// from one test cannot change the heads in another.
class SyntheticFaces : public ::testing::Test {
protected:
    // Call it once per test and before building the stream: copy_file throws if the source is
    // missing or the target already exists.
    void install_demo_faces()
    {
        for (const char* name : {"avery_sample.jpg", "blake_sample.jpg", "casey_sample.jpg", "face_sample_2.jpg"})
            fs::copy_file(kDemoFaces / name, photos / name);
    }

    test::TempDir photos;
};

TEST_F(SyntheticFaces, WithoutPhotosEveryHeadIsDrawn)
{
    for (const auto& key : synthetic::catalogued_scene_keys()) {
        SyntheticCCTVStream stream(1, key, 1280, 720, photos.path());
        const cv::Mat frame = stream.get_frame();
        for (const auto& agent : stream.agents()) {
            EXPECT_FALSE(agent.has_face()) << key;
            const cv::Point head = agent.head_centre();
            // Mat::at does not check bounds in release builds, so this relies on every catalogued
            // head centre lying inside the 1280 x 720 frame.
            EXPECT_EQ(frame.at<cv::Vec3b>(head), kSkin) << key << " head at " << head;
        }
    }
}

TEST_F(SyntheticFaces, UnreadablePhotoFallsBackToTheDrawnHead)
{
    // The fallback scene's single agent uses the avery_sample photo, so the broken file must carry
    // that name to be tried at all.
    std::ofstream(photos / "avery_sample.jpg") << "not a picture";
    SyntheticCCTVStream stream(1, "no_such_scene", 1280, 720, photos.path());
    const cv::Mat frame = stream.get_frame();
    ASSERT_EQ(stream.agents().size(), 1u);
    EXPECT_FALSE(stream.agents()[0].has_face());
    EXPECT_EQ(frame.at<cv::Vec3b>(stream.agents()[0].head_centre()), kSkin);
}

TEST_F(SyntheticFaces, PhotoIsPastedOnlyWhenTheWholeSquareFits)
{
    install_demo_faces();
    // Avery stands at (360, 360): head square x 336..384, y 281..329.
    struct Case {
        cv::Size camera;
        bool pasted;
    };
    // The sizes come in pairs around each limit: 385 and 384 for the right edge at 384, then 330
    // and 329 for the lower edge at 329.
    for (const Case c : {Case{{1280, 720}, true}, Case{{640, 360}, true}, Case{{385, 720}, true},
                         Case{{384, 720}, false}, Case{{1280, 330}, true}, Case{{1280, 329}, false}}) {
        SyntheticCCTVStream stream(1, "office_workstation", c.camera.width, c.camera.height, photos.path());
        const cv::Mat frame = stream.get_frame();
        const PersonAgent& avery = stream.agents().at(0);
        // has_face says that a photo was loaded, not that it was pasted, so it holds for the
        // frames that are too small as well.
        ASSERT_TRUE(avery.has_face());
        const cv::Point head = avery.head_centre();
        // Guards the pixel read below against a head centre outside the frame.
        if (head.x >= frame.cols || head.y >= frame.rows)
            continue;
        const cv::Vec3b pixel = frame.at<cv::Vec3b>(head);
        EXPECT_NE(pixel, kSkin) << c.camera;
        if (!c.pasted)
            EXPECT_EQ(pixel, cv::Vec3b(38, 42, 48)) << c.camera << ": no head at all, only the floor";
        else
            EXPECT_NE(pixel, cv::Vec3b(38, 42, 48)) << c.camera;
    }
}

TEST_F(SyntheticFaces, DetectorFindsEveryPastedFace)
{
    ASSERT_TRUE(fs::exists(kDetectorModel)) << kDetectorModel;
    install_demo_faces();
    for (const char* key : {"office_workstation", "office_restricted", "retail_checkout", "school_gate",
                            "hospital_pharmacy_restricted", "valet_portecochere"}) {
        SyntheticCCTVStream stream(1, key, 1280, 720, photos.path());
        const cv::Mat frame = stream.get_frame();

        cv::Mat work;
        // 720 x 405 keeps the 16:9 shape, so the horizontal and vertical factors back to frame
        // pixels are both 1.78. A 48 px head square is 27 px wide here.
        cv::resize(frame, work, cv::Size(720, 405));
        const double scale = 1280.0 / 720.0;
        // The detector is created for exactly the size of the image it is given; detect rejects an
        // image of another size.
        auto detector = cv::FaceDetectorYN::create(kDetectorModel.string(), "", work.size(), 0.7f, 0.35f, 5000);
        cv::Mat rows;
        detector->detect(work, rows);

        for (const auto& agent : stream.agents()) {
            ASSERT_TRUE(agent.has_face()) << key;
            // A head that does not fit has no pasted photo to find.
            if (!head_square_inside(agent, frame))
                continue;
            const cv::Point head = agent.head_centre();
            bool found = false;
            for (int r = 0; r < rows.rows && !found; ++r) {
                // Columns 0 to 3 are the box as x, y, width and height, and 14 is the score. The
                // centre may be 12 px off, a quarter of the head square, and the 0.9 demanded is
                // stricter than the detector's own 0.7 cut. With no detections the loop does not
                // run and found stays false.
                const double w = rows.at<float>(r, 2) * scale;
                const double cx = (rows.at<float>(r, 0) + rows.at<float>(r, 2) / 2) * scale;
                const double cy = (rows.at<float>(r, 1) + rows.at<float>(r, 3) / 2) * (720.0 / 405.0);
                // The live pipeline drops faces under 36 pixels wide.
                found = std::hypot(cx - head.x, cy - head.y) < 12.0 && w >= 36.0 && rows.at<float>(r, 14) >= 0.9f;
            }
            EXPECT_TRUE(found) << key << ": no face found at " << head;
        }
    }
}

} // namespace
} // namespace qv
