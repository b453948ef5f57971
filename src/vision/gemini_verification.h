#pragma once
// One identity check by Gemini: the camera's face crop and the reference
// portraits of the likely candidates go out with a fixed prompt; the answer
// is a JSON object (match, matched_employee_id, matched_name, confidence,
// reasoning), and only a confident answer naming one of the candidates sent
// becomes a confirmation.

#include "vision/gemini_endpoint.h"
#include "vision/identity_verifier.h"

#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

inline constexpr int kVerificationJpegQuality = 92;
inline constexpr std::size_t kMaxPortraitsPerRequest = 4;
inline constexpr float kVerificationAcceptConfidence = 0.85f;

// What a verification needs to reach the service.
struct GeminiConfig {
    bool enabled = false;
    std::string api_key;
    std::string model; // preferred model; empty: kDefaultGeminiModel
    GeminiEndpoint endpoint;
};

// The answer text without surrounding blanks and without a Markdown code
// fence ("```json" or "```" before, "```" after).
std::string strip_code_fence(const std::string& text);

// Asks Gemini whether the crop shows one of the candidates; the parsed
// answer object, or nothing (verification off, no key, no crop, no candidate
// with a readable portrait, no model answered, an answer that is not a JSON
// object). Failures are logged as one line without the key. Blocks for up to
// a few request time-outs.
std::optional<nlohmann::json> verify_with_gemini(const GeminiConfig& config, const cv::Mat& crop,
                                                    const std::vector<CandidateProfile>& profiles,
                                                    std::shared_ptr<const std::atomic<bool>> cancel = nullptr);

// The cache entry an answer leads to, with its lifetime.
struct VerificationVerdict {
    std::optional<std::int64_t> employee_id;
    std::string name = "Unknown";
    int access_level = 1;
    float confidence = 0.0f;
    double ttl_seconds = 0.0;
};

// Confirmed (30 s) when match is true, confidence >= 0.85 and the id is one
// of the profiles sent; anything else, or no answer, is "no match" (15 s).
VerificationVerdict verdict_for(const std::optional<nlohmann::json>& answer,
                                const std::vector<CandidateProfile>& profiles);
// A verification that failed outright (10 s).
VerificationVerdict failed_verdict();

} // namespace qv
