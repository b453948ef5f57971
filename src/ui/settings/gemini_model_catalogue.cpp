/*
 * Recognises retired model ids by exact, case-sensitive comparison, so callers must strip any
 * "models/" prefix first.
 */
#include "ui/settings/gemini_model_catalogue.h"

namespace qv {

bool is_retired_gemini_model(const QString& id)
{
    for (const char* retired : {"gemini-2.5-pro", "gemini-2.5-flash", "gemini-2.5-flash-lite", "gemini-1.5-flash"})
        if (id == QLatin1String(retired))
            return true;
    return false;
}

} // namespace qv
