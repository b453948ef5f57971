#include "video/motion_picture.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace qv {
namespace {

// Grey levels a small pixel must differ from the background by to count as
// moving: above sensor noise once 64 pixels are averaged into one.
constexpr double kMovingLevel = 18.0;
// How fast the background follows the picture: a change that stays is part
// of the background after a few seconds.
constexpr double kBackgroundRate = 0.05;
// A moving blob smaller than this (small pixels) is noise.
constexpr int kSmallestBlob = 2;
// Padding around a moving blob, as a share of its size and in small pixels:
// a face sits at the top of the body that moved, and keeps moving.
constexpr double kPadShare = 0.25;
constexpr int kPadSmall = 2;

cv::Mat small_grey(const cv::Mat& frame)
{
    const cv::Size small(std::max(1, frame.cols / MotionPicture::kShrink),
                         std::max(1, frame.rows / MotionPicture::kShrink));
    cv::Mat shrunk, grey;
    cv::resize(frame, shrunk, small, 0, 0, cv::INTER_AREA);
    switch (shrunk.channels()) {
    case 3: cv::cvtColor(shrunk, grey, cv::COLOR_BGR2GRAY); break;
    case 4: cv::cvtColor(shrunk, grey, cv::COLOR_BGRA2GRAY); break;
    default: grey = shrunk; break;
    }
    cv::Mat grey_float;
    grey.convertTo(grey_float, CV_32F);
    return grey_float;
}

} // namespace

std::vector<cv::Rect> MotionPicture::update(const cv::Mat& frame)
{
    compared_ = false;
    moving_share_ = 0.0;
    if (frame.empty() || frame.depth() != CV_8U)
        return {};
    const cv::Mat grey = small_grey(frame);
    if (background_.empty() || frame.size() != frame_size_) {
        background_ = grey;
        frame_size_ = frame.size();
        return {};
    }

    cv::Mat difference, moving;
    cv::absdiff(grey, background_, difference);
    cv::compare(difference, kMovingLevel, moving, cv::CMP_GT); // 8-bit 0/255 in one pass
    cv::accumulateWeighted(grey, background_, kBackgroundRate);
    compared_ = true;
    moving_share_ = static_cast<double>(cv::countNonZero(moving)) / static_cast<double>(moving.total());
    if (moving_share_ == 0.0)
        return {};

    cv::dilate(moving, moving, cv::Mat()); // joins the parts of one moving body
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(moving, labels, stats, centroids, 8, CV_32S);
    std::vector<cv::Rect> boxes;
    for (int i = 1; i < count; ++i) {
        if (stats.at<int>(i, cv::CC_STAT_AREA) < kSmallestBlob)
            continue;
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int pad_x = kPadSmall + static_cast<int>(w * kPadShare);
        const int pad_y = kPadSmall + static_cast<int>(h * kPadShare);
        boxes.emplace_back((stats.at<int>(i, cv::CC_STAT_LEFT) - pad_x) * kShrink,
                           (stats.at<int>(i, cv::CC_STAT_TOP) - pad_y) * kShrink, (w + 2 * pad_x) * kShrink,
                           (h + 2 * pad_y) * kShrink);
    }
    return merge_boxes(std::move(boxes), frame_size_);
}

std::vector<cv::Rect> merge_boxes(std::vector<cv::Rect> boxes, cv::Size bounds)
{
    const cv::Rect frame(cv::Point(0, 0), bounds);
    for (cv::Rect& box : boxes)
        box &= frame;
    std::erase_if(boxes, [](const cv::Rect& box) { return box.empty(); });
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < boxes.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                // Touching counts: a face cut by the seam of two boxes is lost to both.
                const cv::Rect grown(boxes[i].x - 1, boxes[i].y - 1, boxes[i].width + 2, boxes[i].height + 2);
                if ((grown & boxes[j]).empty())
                    continue;
                boxes[i] |= boxes[j];
                boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                merged = true;
                break;
            }
        }
    }
    return boxes;
}

} // namespace qv
