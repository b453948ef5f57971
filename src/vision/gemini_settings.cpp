#include "vision/gemini_settings.h"

#include <QString>

namespace qv {

bool is_enabled_setting(const std::string& value)
{
    return QString::fromStdString(value).compare("true", Qt::CaseInsensitive) == 0;
}

GeminiSettings read_gemini_settings(SettingsSource& settings, const std::string& default_model)
{
    GeminiSettings read;
    read.enabled = is_enabled_setting(settings.get_setting(kGoogleAiEnabledSetting, "false"));
    read.api_key = settings.get_setting(kGeminiApiKeySetting, "");
    read.model = settings.get_setting(kGeminiModelSetting, default_model);
    return read;
}

} // namespace qv
