#include "video/motion_gate.h"

#include "utils/log.h"

#include <algorithm>

namespace qv {
namespace {

// A track's face may move this many of its own sizes between analysed frames.
constexpr double kTrackReach = 1.0;

cv::Rect around_track(const cv::Rect& box)
{
    const int reach = static_cast<int>(std::max(box.width, box.height) * kTrackReach);
    return {box.x - reach, box.y - reach, box.width + 2 * reach, box.height + 2 * reach};
}

double area_share(const std::vector<cv::Rect>& regions, cv::Size frame)
{
    double area = 0.0;
    for (const cv::Rect& region : regions)
        area += region.area(); // merged regions do not overlap
    return area / std::max(1.0, static_cast<double>(frame.area()));
}

} // namespace

bool DetectionPlan::looks_at(const cv::Rect& box) const
{
    return whole_picture || std::any_of(regions.begin(), regions.end(),
                                        [&](const cv::Rect& region) { return (region & box).area() > 0; });
}

std::vector<DetectedFace> faces_still_in_place(const DetectionPlan& plan, const std::vector<DetectedFace>& previous,
                                               const std::vector<DetectedFace>& found)
{
    std::vector<DetectedFace> kept;
    for (const DetectedFace& face : previous) {
        const bool covered = std::any_of(found.begin(), found.end(), [&](const DetectedFace& other) {
            return (other.bbox & face.bbox).area() > 0;
        });
        if (!covered && !plan.looks_at(face.bbox))
            kept.push_back(face);
    }
    return kept;
}

DetectionPlan MotionGate::plan(const cv::Mat& frame, const std::vector<Track>& tracks, double now)
{
    if (!enabled_ || frame.empty()) {
        moved_ = true;
        return counted({true, {}});
    }
    std::vector<cv::Rect> regions = moving_regions(frame, now);
    moved_ = !regions.empty();
    // No background yet (the first frame, or the resolution changed): nothing
    // is known to be still.
    const bool requested = whole_pass_requested_.exchange(false);
    const bool due = requested || !motion_.has_background() || now - last_whole_pass_ >= kWholePassSeconds
        || now < last_whole_pass_;
    if (due) {
        last_whole_pass_ = now;
        return counted({true, {}});
    }
    for (const Track& track : tracks)
        regions.push_back(around_track(track.bbox));
    regions = merge_boxes(std::move(regions), frame.size());
    if (area_share(regions, frame.size()) >= kMostOfPicture)
        return counted({true, {}});
    return counted({false, std::move(regions)});
}

std::vector<cv::Rect> MotionGate::moving_regions(const cv::Mat& frame, double now)
{
    std::vector<cv::Rect> regions = motion_.update(frame);
    if (now < busy_since_ || now < quiet_since_)
        busy_since_ = quiet_since_ = -1.0; // the clock went back
    // Flicker need not change the picture on every frame; only a quiet second ends it.
    // A shaking camera moves only the picture's edges, but their boxes cover
    // it all and would keep the detector on the whole picture: the boxes'
    // area counts as much as the moving share.
    const double moving = std::max(motion_.moving_share(), area_share(regions, frame.size()));
    if (moving >= kMostOfPicture) {
        quiet_since_ = -1.0;
        if (busy_since_ < 0.0)
            busy_since_ = now;
    } else {
        if (quiet_since_ < 0.0)
            quiet_since_ = now;
        if (now - quiet_since_ >= kSettleSeconds) {
            busy_since_ = -1.0;
            flickering_ = false;
        }
    }
    if (!flickering_ && busy_since_ >= 0.0 && now - busy_since_ >= kFlickerSeconds) {
        flickering_ = true;
        if (!flicker_logged_) {
            flicker_logged_ = true;
            log_line("MotionGate", "Camera " + label_ + ": most of the picture keeps changing (flicker or noise); "
                                   "its motion is ignored until it settles");
        }
    }
    if (flickering_)
        regions.clear();
    return regions;
}

DetectionPlan MotionGate::counted(DetectionPlan plan)
{
    if (plan.whole_picture)
        ++whole_passes_;
    else if (plan.runs_detector())
        ++region_passes_;
    else
        ++skipped_frames_;
    return plan;
}

} // namespace qv
