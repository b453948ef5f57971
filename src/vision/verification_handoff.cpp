/*
 * Prepares a face for identity verification: whether to ask at all, which part of the frame to cut
 * out, and which candidate profiles go with it. The functions keep no state and depend only on
 * their arguments.
 */
#include "vision/verification_handoff.h"

#include <algorithm>

namespace qv {

bool should_request_verification(bool verification_enabled, bool has_candidates, bool direct_match, float best)
{
    return verification_enabled && has_candidates && !direct_match && best >= kVerificationFloor;
}

std::optional<cv::Rect> verification_crop_box(const cv::Rect& face_box, cv::Size frame)
{
    // Adds a fifth on each side. A 100 x 50 face at (10, 10) grows to 140 x 70 at (-10, 0), and
    // clipping leaves 130 x 70 at (0, 0).
    const int grow_x = face_box.width / 5;
    const int grow_y = face_box.height / 5;
    const cv::Rect grown(face_box.x - grow_x, face_box.y - grow_y, face_box.width + 2 * grow_x,
                         face_box.height + 2 * grow_y);
    const cv::Rect crop = grown & cv::Rect(cv::Point(0, 0), frame);
    // Size is checked after clipping, so a face at the edge is judged by what remains visible.
    if (crop.width < kMinVerificationCrop || crop.height < kMinVerificationCrop)
        return std::nullopt;
    return crop;
}

std::vector<CandidateProfile> candidates_for(const MatchDecision& decision,
                                             const std::vector<EnrolledPerson>& persons,
                                             const std::vector<CandidateProfile>& candidates)
{
    std::vector<CandidateProfile> kept;
    for (const int index : {decision.best_index, decision.second_index}) {
        // A negative index means no such match. The result holds at most two profiles, best first,
        // and may be empty.
        if (index < 0 || index >= static_cast<int>(persons.size()))
            continue;
        const auto id = persons[index].employee_id;
        const auto it = std::find_if(candidates.begin(), candidates.end(),
                                     [id](const CandidateProfile& profile) { return profile.id == id; });
        if (it != candidates.end())
            kept.push_back(*it);
    }
    return kept;
}

} // namespace qv
