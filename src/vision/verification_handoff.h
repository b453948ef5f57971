#pragma once
// When and with what the engine hands an uncertain face to the identity
// verifier: the rule, the crop around the face and the candidates to send.

#include "vision/face_matching.h"
#include "vision/identity_verifier.h"

#include <opencv2/core/mat.hpp>

#include <optional>
#include <vector>

namespace qv {

inline constexpr float kVerificationFloor = 0.44f;
inline constexpr int kMinVerificationCrop = 32;

// Only a face that resembles someone (best >= 0.44) without a direct match is
// worth a request, and only with verification on and candidates to compare.
bool should_request_verification(bool verification_enabled, bool has_candidates, bool direct_match, float best);

// The face box grown by a fifth of its width / height on every side, clamped
// to the frame; nothing when the result is smaller than 32 x 32.
std::optional<cv::Rect> verification_crop_box(const cv::Rect& face_box, cv::Size frame);

// The candidates among the one or two best-ranked persons, in rank order.
std::vector<CandidateProfile> candidates_for(const MatchDecision& decision,
                                             const std::vector<EnrolledPerson>& persons,
                                             const std::vector<CandidateProfile>& candidates);

} // namespace qv
