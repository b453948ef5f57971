#include "ui/settings/settings_store.h"

#include "database/db_manager.h"
#include "utils/log.h"

#include <cmath>
#include <exception>

namespace qv {

QString stored_setting(DatabaseManager& db, const std::string& key, const QString& fallback)
{
    try {
        return QString::fromStdString(db.get_setting(key, fallback.toStdString()));
    } catch (const std::exception& error) {
        log_line("SettingsTab", "Setting " + key + " not read: " + error.what());
        return fallback;
    }
}

double stored_number(DatabaseManager& db, const std::string& key, double fallback)
{
    bool ok = false;
    const double value = stored_setting(db, key, QString()).trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

bool store_setting(DatabaseManager& db, const std::string& key, const QString& value)
{
    try {
        db.set_setting(key, value.toStdString());
        return true;
    } catch (const std::exception& error) {
        log_line("SettingsTab", "Setting " + key + " not stored: " + error.what());
        return false;
    }
}

} // namespace qv
