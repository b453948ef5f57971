/*
 * Draws a frame's number as vertical black and white bars, one per bit, and reads it back from the
 * brightness of each bar. Writing and reading share the same bar layout, so they agree as long as
 * the picture keeps its proportions.
 */
#include "support/recorded_clips.h"

#include "storage/fragmented_mp4_writer.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <stdexcept>

namespace qv::test {

namespace {
// Ten bits hold 0 to 1023; higher bits are not drawn, so frame 1024 reads back as 0.
constexpr int kBits = 10;

cv::Rect bar(int bit, cv::Size size)
{
    // At 320 pixels each bar is 32 wide, and bit 3 starts at x = 96.
    const int width = size.width / kBits;
    return {bit * width, 0, width, size.height};
}
} // namespace

cv::Mat numbered_frame(int number, cv::Size size)
{
    cv::Mat frame(size, CV_8UC3, cv::Scalar::all(0));
    // The lowest bit is leftmost: number 5 lights bars 0 and 2.
    for (int bit = 0; bit < kBits; ++bit)
        if (number & (1 << bit))
            frame(bar(bit, size)).setTo(cv::Scalar::all(255));
    return frame;
}

int frame_number_of(const cv::Mat& frame)
{
    if (frame.empty())
        return -1;
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const cv::Rect whole = bar(bit, frame.size());
        // The middle of the bar: its edges blur into the neighbours.
        const cv::Rect middle(whole.x + whole.width / 4, whole.y + whole.height / 4, whole.width / 2, whole.height / 2);
        // A mean above 170 is a one and up to 85 a zero; one bar in between makes the whole frame
        // unreadable.
        const double level = cv::mean(frame(middle))[0];
        if (level > 170)
            number |= 1 << bit;
        else if (level > 85)
            return -1;
    }
    return number;
}

void write_numbered_chunk(const std::filesystem::path& path, int frames, double fps, cv::Size size)
{
    std::filesystem::create_directories(path.parent_path());
    FragmentedMp4Writer writer(path, size, fps);
    // At 25 fps frame 3 is stamped 120 ms, and a 10-frame chunk finishes at 400 ms.
    for (int i = 0; i < frames; ++i)
        writer.write(numbered_frame(i, size), std::llround(i * 1000.0 / fps));
    writer.finish(std::llround(frames * 1000.0 / fps));
}

void write_numbered_opencv_clip(const std::filesystem::path& path, int frames, double fps, cv::Size size)
{
    std::filesystem::create_directories(path.parent_path());
    cv::VideoWriter writer(path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), fps, size);
    if (!writer.isOpened())
        throw std::runtime_error("cannot write " + path.string());
    // The writer's destructor completes the file, so it is ready to open once this function has
    // returned.
    for (int i = 0; i < frames; ++i)
        writer.write(numbered_frame(i, size));
}

} // namespace qv::test
