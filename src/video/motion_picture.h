#pragma once
// A camera's cheap picture of what moves: each frame shrunk to 1/8 of its
// size in grey and compared with a slowly following background. Where the
// difference is large the picture moved; those places come back as padded,
// merged boxes in frame pixels. Costs a few hundred microseconds a frame.
//
// Owned and used by one camera's worker thread.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <vector>

namespace qv {

class MotionPicture {
public:
    static constexpr int kShrink = 8;

    // Takes the next frame and returns where it moved. The first frame, and
    // the first after a change of resolution, only start the background.
    std::vector<cv::Rect> update(const cv::Mat& frame);
    // Share (0..1) of the picture that moved on the last update.
    double moving_share() const { return moving_share_; }
    // Whether the last update compared against a background.
    bool has_background() const { return compared_; }

private:
    cv::Mat background_; // CV_32F, small grey
    cv::Size frame_size_;
    double moving_share_ = 0.0;
    bool compared_ = false;
};

// Merges boxes that overlap or touch until none do, clamped to `bounds`.
std::vector<cv::Rect> merge_boxes(std::vector<cv::Rect> boxes, cv::Size bounds);

} // namespace qv
