#pragma once
// The Gemini verification settings as one value. Start-up, the stream
// workers and the settings card all read them through here.

#include "settings/settings_registry.h"
#include "utils/settings_source.h"

#include <string>

namespace qv {

// The preferred model of start-up, the settings card, the stream workers and
// the request chains: the stored setting's default.
inline constexpr const char* kDefaultGeminiModel = setting::kGeminiModel.default_text;
// The model a face engine is configured with when it is given none.
inline constexpr const char* kEngineGeminiModel = "gemini-1.5-flash";

struct GeminiSettings {
    bool enabled = false;
    std::string api_key;
    std::string model;
};

// The stored settings; a missing model reads as the default model. Errors
// of the store reach the caller.
GeminiSettings read_gemini_settings(SettingsSource& settings);

} // namespace qv
