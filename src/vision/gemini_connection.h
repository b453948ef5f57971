#pragma once
// The two account checks of the vision settings: does a key reach a working
// Gemini model (the connection test), and which Gemini models may it use.
// Both block for up to a few request time-outs: call them off the
// user-interface thread. Neither ever puts the key into a message.

#include "vision/gemini_endpoint.h"
#include "vision/gemini_settings.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv {

inline constexpr const char* kConnectionTestPrompt =
    "Ping. Respond with valid JSON: {\"status\": \"ok\", \"service\": \"Google Gemini Vision\"}";

struct ConnectionTestResult {
    bool success = false;
    std::string message;
    std::vector<std::string> models; // Gemini model ids the key may use
    std::string working_model;       // the model that answered (else the one asked for)
};

// Pings the requested model (blank: the default model), falling back
// along the test chain, then lists the account's Gemini models.
ConnectionTestResult test_gemini_connection(const std::string& api_key,
                                               const std::string& model = kDefaultGeminiModel,
                                               const GeminiEndpoint& endpoint = gemini_endpoint(),
                                               std::shared_ptr<const std::atomic<bool>> cancel = nullptr);

struct FetchModelsResult {
    bool success = false;
    std::string message;
    std::vector<std::pair<std::string, std::string>> models; // (model id, display name), Gemini only
};

FetchModelsResult fetch_gemini_models(const std::string& api_key, const GeminiEndpoint& endpoint = gemini_endpoint(),
                                      std::shared_ptr<const std::atomic<bool>> cancel = nullptr);

} // namespace qv
