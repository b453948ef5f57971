/*
 * Turns one still photo into a video of a head in several poses: each shear gives one picture,
 * which is saved as a run of numbered PNG files and then encoded to H.264. The PNG files live in a
 * temporary folder that lasts until the encoder returns.
 */
#include "support/posed_face_clip.h"

#include "support/stream_servers.h"
#include "support/temp_dir.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace qv::test {

cv::Mat posed_face_frame(const std::string& photo, double shear, cv::Size frame_size)
{
    // A photo that cannot be read yields the plain grey frame, not an error.
    const cv::Mat source = cv::imread((fixtures_dir() / "faces" / photo).string(), cv::IMREAD_COLOR);
    cv::Mat frame(frame_size, CV_8UC3, cv::Scalar(128, 128, 128));
    if (source.empty())
        return frame;
    // In a 480-row frame a 600-row photo gets scale 0.6 and becomes 360 rows high.
    const double scale = 0.75 * frame_size.height / source.rows;
    cv::Mat scaled;
    cv::resize(source, scaled, {}, scale, scale, cv::INTER_AREA);
    // The offset keeps the middle row in place: with 360 rows and shear -0.6 the top row moves 108
    // pixels right and the bottom about as far left.
    const cv::Mat transform = (cv::Mat_<double>(2, 3) << 1, shear, -shear * scaled.rows / 2.0, 0, 1, 0);
    cv::Mat turned;
    cv::warpAffine(scaled, turned, transform, scaled.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    // The scaled photo must be no wider than the frame, or OpenCV rejects the rectangle.
    const cv::Rect at((frame_size.width - turned.cols) / 2, (frame_size.height - turned.rows) / 2, turned.cols,
                      turned.rows);
    turned.copyTo(frame(at));
    return frame;
}

bool make_posed_face_clip(const std::filesystem::path& file, const std::string& photo,
                          const std::vector<double>& shears, int fps, int frames_per_pose, cv::Size frame_size)
{
    TempDir frames;
    int index = 0;
    for (const double shear : shears) {
        const cv::Mat frame = posed_face_frame(photo, shear, frame_size);
        for (int i = 0; i < frames_per_pose; ++i) {
            char name[32];
            // Numbering runs on across poses, as the encoder's pattern needs one unbroken
            // sequence: two poses of 10 frames give 00001 to 00020.
            std::snprintf(name, sizeof(name), "%05d.png", ++index);
            if (!cv::imwrite((frames / name).string(), frame))
                return false;
        }
    }
    return encode_h264_frames((frames / "%05d.png").string(), fps, file);
}

} // namespace qv::test
