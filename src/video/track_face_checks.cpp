/*
 * Rebuilds the per-track face verdicts from scratch on each noted frame, while the marks of tracks
 * that have passed last until their id leaves the track list. label_of combines both, so a weak
 * frame does not take the name from a track already marked as passed.
 */
#include "video/track_face_checks.h"

namespace qv {

void TrackFaceChecks::note_frame(const cv::Mat& frame, const std::vector<DetectedFace>& faces,
                                 const std::vector<Track>& tracks, const FaceQualityLimits& limits)
{
    checks_.clear();
    std::set<int> live;
    for (const Track& track : tracks) {
        // Recorded before the coasting test, so a track that is unmatched for a few frames keeps
        // its passed mark.
        live.insert(track.track_id);
        if (track.disappeared != 0)
            continue;
        for (const DetectedFace& face : faces) {
            if (face.bbox != track.bbox)
                continue;
            FaceCheck check{face, measure_face_quality(frame, face), FaceQualityVerdict::Good};
            check.verdict = judge_face_quality(check.quality, limits);
            // emplace keeps the first entry, so a repeated track id would not replace an earlier
            // check.
            checks_.emplace(track.track_id, std::move(check));
            break;
        }
    }
    std::erase_if(passed_, [&](int id) { return !live.contains(id); });
}

const FaceCheck* TrackFaceChecks::check_of(int track_id) const
{
    const auto it = checks_.find(track_id);
    return it == checks_.end() ? nullptr : &it->second;
}

std::string_view TrackFaceChecks::label_of(int track_id) const
{
    const FaceCheck* check = check_of(track_id);
    if (!check || check->counts() || passed_.contains(track_id))
        return {};
    return face_quality_label(check->verdict);
}

void TrackFaceChecks::clear()
{
    checks_.clear();
    passed_.clear();
}

} // namespace qv
