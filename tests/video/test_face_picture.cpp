// The face picture kept with a clock event: cut to the frame, small enough,
// and a picture a decoder reads.
#include "video/face_picture.h"

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

namespace {

using namespace qv;

cv::Mat noise_frame()
{
    cv::Mat frame(720, 1280, CV_8UC3);
    cv::RNG(3).fill(frame, cv::RNG::UNIFORM, 0, 256); // the hardest picture to compress
    return frame;
}

TEST(FacePicture, FitsTheLimitAndIsCutToTheFrame)
{
    const cv::Mat frame = noise_frame();
    const struct {
        const char* what;
        cv::Rect face;
        bool made;
    } cases[] = {
        {"in the middle", {600, 300, 120, 140}, true},
        {"at the top-left corner", {-30, -40, 100, 120}, true},
        {"at the bottom-right edge", {1240, 690, 80, 90}, true},
        {"larger than the frame", {-100, -100, 1600, 1000}, true},
        {"outside the frame", {1400, 800, 60, 60}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> bytes = face_picture_jpeg(frame, c.face);
        EXPECT_EQ(!bytes.empty(), c.made);
        if (bytes.empty())
            continue;
        EXPECT_LE(bytes.size(), kMaxFacePictureBytes);
        EXPECT_FALSE(cv::imdecode(bytes, cv::IMREAD_COLOR).empty());
    }
}

} // namespace
