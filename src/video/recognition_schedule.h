#pragma once
// Which faces of an analysed frame go through the recogniser. A face that
// continues a track whose identity is locked keeps that identity without a
// new vector until the track's last recognition is older than the re-check
// interval, or the face's box no longer overlaps the track's (a jump: it may
// be somebody else). Every other face is recognised. Head pose and gaze are
// judged on every face by the detector pass regardless.
//
// Owned and used by one camera's worker thread.

#include "vision/detected_face.h"
#include "vision/tracker.h"

#include <map>
#include <vector>

namespace qv {

class RecognitionSchedule {
public:
    // Below this overlap with its track's box a face counts as having jumped.
    static constexpr double kSameBoxIou = 0.3;

    // 0 (or less) recognises every face on every frame.
    void set_recheck_seconds(double seconds) { recheck_seconds_ = seconds; }
    double recheck_seconds() const { return recheck_seconds_; }

    // Gives each face that may keep its track's identity that identity, and
    // returns per face whether it still needs the recogniser.
    std::vector<bool> carry_identities(std::vector<DetectedFace>& faces, const std::vector<Track>& tracks,
                                       double now) const;
    // After the tracker took the frame's faces: a locked track that now holds
    // a face recognised on this frame starts its re-check interval again.
    // Tracks that are gone are forgotten.
    void note_recognised(const std::vector<DetectedFace>& recognised, const std::vector<Track>& tracks, double now);

private:
    struct Recognised {
        double at = 0.0;
        float confidence = 0.0f;
    };

    double recheck_seconds_ = 1.0;
    std::map<int, Recognised> last_; // by track id
};

} // namespace qv
