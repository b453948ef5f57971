/*
 * Decides per frame which faces need a new recognition and which inherit the identity of a locked
 * track. carry_identities runs before recognition and only reads last_; note_recognised runs after
 * the tracker's update and rewrites last_, which sets how long the next frames may carry.
 */
#include "video/recognition_schedule.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace qv {

namespace {

// A track whose identity is locked and shown: it is not voting on anybody.
bool holds_locked_identity(const Track& track)
{
    return track.confirmed_employee_id && track.current_employee_id == track.confirmed_employee_id;
}

} // namespace

std::vector<bool> RecognitionSchedule::carry_identities(std::vector<DetectedFace>& faces,
                                                        const std::vector<Track>& tracks, double now) const
{
    std::vector<bool> recognise(faces.size(), true);
    if (recheck_seconds_ <= 0.0)
        return recognise;

    // Every (overlap, face, track) pair that could carry; best overlaps pair first,
    // each face and each track at most once.
    std::vector<std::tuple<double, std::size_t, const Track*>> pairs;
    for (const Track& track : tracks) {
        if (track.disappeared > 0 || !holds_locked_identity(track))
            continue;
        const auto last = last_.find(track.track_id);
        // Tracks never noted as recognised cannot carry. With an interval of 1.0 and a recognition
        // at 10.0, a face at 10.9 still carries and one at 11.0 is recognised again.
        if (last == last_.end() || now - last->second.at >= recheck_seconds_)
            continue;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            const double iou = compute_bbox_iou(faces[f].bbox, track.bbox);
            if (iou >= kSameBoxIou)
                pairs.emplace_back(iou, f, &track);
        }
    }
    // If face 0 overlaps track A by 0.8 and B by 0.4, and face 1 overlaps B by 0.5, A takes face
    // 0, B takes face 1 and the 0.4 pair is skipped.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
    std::set<int> tracks_used;
    for (const auto& [iou, f, track] : pairs) {
        if (!recognise[f] || tracks_used.contains(track->track_id))
            continue;
        DetectedFace& face = faces[f];
        face.employee_id = track->confirmed_employee_id;
        face.employee_name = track->confirmed_name;
        face.access_level = track->confirmed_access_level;
        // The score of the last real recognition, as no new one is made. The entry exists, because
        // pairs holds only tracks found in last_.
        face.match_confidence = last_.at(track->track_id).confidence;
        recognise[f] = false;
        tracks_used.insert(track->track_id);
    }
    return recognise;
}

void RecognitionSchedule::note_recognised(const std::vector<DetectedFace>& recognised,
                                          const std::vector<Track>& tracks, double now)
{
    // Rebuilt from the current tracks, so entries of vanished ones drop out. A track still listed
    // but not recognised now keeps its old time.
    std::map<int, Recognised> kept;
    for (const Track& track : tracks) {
        const auto last = last_.find(track.track_id);
        if (last != last_.end())
            kept.insert(*last);
        if (track.disappeared > 0 || !holds_locked_identity(track))
            continue;
        // The tracker moves a matched track onto its face's box exactly.
        for (const DetectedFace& face : recognised) {
            // `recognised` must leave out carried faces: they bear the track's own identity, would
            // match here and would renew the interval without a new vector.
            if (face.bbox == track.bbox && face.employee_id == track.confirmed_employee_id) {
                kept[track.track_id] = {now, face.match_confidence};
                break;
            }
        }
    }
    last_ = std::move(kept);
}

} // namespace qv
