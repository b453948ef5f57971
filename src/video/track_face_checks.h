#pragma once
// The quality gate's judgement of each track's face on the current frame, and
// which tracks have shown a face good enough to count at least once. A track
// whose face is below the gate and has never passed it shows the reason
// ("too small", "turned", "blurred") instead of a name.
//
// Not synchronised: the frame pipeline guards it with its step lock.

#include "video/face_quality_gate.h"
#include "vision/tracker.h"

#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace qv {

struct FaceCheck {
    DetectedFace face;
    FaceQuality quality;
    FaceQualityVerdict verdict = FaceQualityVerdict::Good;

    bool counts() const { return verdict == FaceQualityVerdict::Good; }
};

class TrackFaceChecks {
public:
    // The faces the tracker matched to tracks on this analysed frame (a
    // matched track's box is its face's box); earlier frames' checks go.
    void note_frame(const cv::Mat& frame, const std::vector<DetectedFace>& faces, const std::vector<Track>& tracks,
                    const FaceQualityLimits& limits);
    // A frame without analysis: no track showed a face.
    void note_no_faces() { checks_.clear(); }
    // This frame's check of the track's face; null when the track coasted.
    const FaceCheck* check_of(int track_id) const;
    // This frame's checks by track id.
    const std::map<int, FaceCheck>& checks() const { return checks_; }
    void mark_passed(int track_id) { passed_.insert(track_id); }
    // What the live view shows instead of the track's name; empty: the name.
    std::string_view label_of(int track_id) const;
    void clear();

private:
    std::map<int, FaceCheck> checks_;
    std::set<int> passed_;
};

} // namespace qv
