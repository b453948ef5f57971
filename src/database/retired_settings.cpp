#include "database/retired_settings.h"

#include "database/sqlite_statement.h"
#include "database/time_of_day.h"
#include "settings/setting_values.h"
#include "settings/settings_registry.h"
#include "utils/log.h"

#include <optional>
#include <string>

namespace qv {

namespace {

std::optional<std::string> stored_value(sqlite3* db, const char* key)
{
    Statement statement(db, "SELECT value FROM app_settings WHERE key = ?");
    statement.bind_all(key);
    if (!statement.step())
        return std::nullopt;
    return statement.get_text(0);
}

// The late-arrival time of an older version counted late days from a fixed
// time of day; today the shift start plus a grace period does. The time
// becomes the grace after the (already moved) shift start; a time before the
// start, or one that does not read, keeps the default grace.
std::optional<std::string> grace_from_cutoff(sqlite3* db, const std::string& cutoff_text)
{
    const std::string start_text =
        stored_value(db, setting::kShiftStartTime.name).value_or(setting::kShiftStartTime.default_text);
    const auto start = minutes_of_day(start_text);
    const auto cutoff = minutes_of_day(cutoff_text);
    if (!start || !cutoff || *cutoff < *start)
        return std::nullopt;
    return number_text(setting::kShiftGracePeriodMins, *cutoff - *start);
}

std::optional<std::string> converted(sqlite3* db, const RetiredSetting& retired, const std::string& value)
{
    switch (retired.conversion) {
    case RetiredSetting::Conversion::SameValue:
        return value;
    case RetiredSetting::Conversion::CutoffToGrace:
        return grace_from_cutoff(db, value);
    }
    return std::nullopt;
}

} // namespace

void move_retired_settings(sqlite3* db)
{
    for (const RetiredSetting& retired : retired_settings()) {
        const std::optional<std::string> old_value = stored_value(db, retired.name);
        if (!old_value)
            continue;
        if (!stored_value(db, retired.successor.name)) {
            if (const auto value = converted(db, retired, *old_value)) {
                Statement(db, "INSERT INTO app_settings (key, value) VALUES (?, ?)")
                    .bind_all(retired.successor.name, *value)
                    .run();
            }
        }
        Statement(db, "DELETE FROM app_settings WHERE key = ?").bind_all(retired.name).run();
        log_line("DB", std::string("Setting ") + retired.name + " moved to " + retired.successor.name);
    }
}

} // namespace qv
