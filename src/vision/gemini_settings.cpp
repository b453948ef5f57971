/*
 * Collects three separate reads into one value; an exception from any of them leaves the caller
 * with no half-filled settings.
 */
#include "vision/gemini_settings.h"

#include "settings/setting_values.h"

namespace qv {

GeminiSettings read_gemini_settings(SettingsSource& settings)
{
    GeminiSettings read;
    read.enabled = read_flag(settings, setting::kGeminiEnabled);
    read.api_key = read_text(settings, setting::kGeminiApiKey);
    read.model = read_text(settings, setting::kGeminiModel);
    return read;
}

} // namespace qv
