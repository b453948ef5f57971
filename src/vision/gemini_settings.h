#pragma once
// The Gemini verification settings: their keys, their defaults and how a
// stored value reads. Start-up, the stream workers and the settings card all
// read them through here.

#include "utils/settings_source.h"

#include <string>

namespace qv {

inline constexpr const char* kGoogleAiEnabledSetting = "google_ai_enabled";
inline constexpr const char* kGeminiApiKeySetting = "gemini_api_key"; // sealed at rest by the settings store
inline constexpr const char* kGeminiModelSetting = "gemini_model";

// The preferred model of start-up, the settings card and the request chains.
inline constexpr const char* kDefaultGeminiModel = "gemini-3.5-flash-lite";
// The model a stream worker asks for when none is stored (the chain then
// falls back from it).
inline constexpr const char* kStreamWorkerGeminiModel = "gemini-2.5-flash";
// The model a face engine is configured with when it is given none.
inline constexpr const char* kEngineGeminiModel = "gemini-1.5-flash";

struct GeminiSettings {
    bool enabled = false;
    std::string api_key;
    std::string model;
};

// "true" in any letter case means on; every other value off.
bool is_enabled_setting(const std::string& value);

// The stored settings; a missing model reads as default_model. Errors of
// the store reach the caller.
GeminiSettings read_gemini_settings(SettingsSource& settings, const std::string& default_model);

} // namespace qv
