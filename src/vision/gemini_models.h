#pragma once
// Model names and the fallback chain. A request names a preferred model;
// when that model is retired, overloaded or out of quota, the next model of a
// fixed list is tried. Only such passing trouble moves on: any other error
// (a bad key, a time-out, a refused request) ends the chain at once.

#include "vision/gemini_client.h"

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace qv {

// The fixed lists tried after the requested model.
inline constexpr const char* kConnectionTestModels[] = {
    "gemini-3.5-flash-lite", "gemini-flash-lite-latest", "gemini-3.1-flash-lite", "gemini-3.5-flash",
    "gemini-3.6-flash",      "gemini-3.8-flash",         "gemini-3.1-pro-preview",
};
inline constexpr const char* kVerificationModels[] = {
    "gemini-3.5-flash-lite", "gemini-flash-lite-latest", "gemini-3.5-flash",
    "gemini-3.6-flash",      "gemini-3.1-flash-lite",    "gemini-3.8-flash",
};

// The name without any "models/" and without surrounding blanks.
std::string normalised_model_name(const std::string& name);

// True when an error text names trouble that another model may not have
// (503, UNAVAILABLE, 429, 404, NOT_FOUND, 504, DEADLINE).
bool is_model_fallback_error(const std::string& error);

struct ModelChainOutcome {
    std::optional<std::string> working_model; // the model that answered
    std::string text;                          // its answer
    std::string last_error;                    // of the last failed attempt
};

// Tries the requested model, then each model of the list not tried yet,
// until one answers with text or an error ends the chain.
ModelChainOutcome run_model_chain(const std::string& requested, std::span<const char* const> fallbacks,
                                  const std::function<GeminiTextReply(const std::string& model)>& attempt);

} // namespace qv
