/*
 * Reads and writes settings for the pages, turning a std::exception from the database into a log
 * line and a usable result. The three readers share read_or_default and differ in the read they
 * pass and in how the key's default becomes the fallback.
 */
#include "ui/settings/settings_store.h"

#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "utils/log.h"

#include <exception>

namespace qv {

namespace {

constexpr const char* kLog = "Settings";

// Both returns must deduce the same type, so the fallback has to match what read gives; hence the
// std::string around default_text in stored_setting.
template <typename Read, typename Value>
auto read_or_default(const SettingKey& key, Read read, Value fallback)
{
    try {
        return read();
    } catch (const std::exception& error) {
        log_line(kLog, std::string("Setting ") + key.name + " not read: " + error.what());
        return fallback;
    }
}

} // namespace

QString stored_setting(DatabaseManager& db, const SettingKey& key)
{
    return QString::fromStdString(
        read_or_default(key, [&] { return read_text(db, key); }, std::string(key.default_text)));
}

double stored_number(DatabaseManager& db, const SettingKey& key)
{
    return read_or_default(key, [&] { return read_number(db, key); }, default_number(key));
}

bool stored_flag(DatabaseManager& db, const SettingKey& key)
{
    return read_or_default(key, [&] { return read_flag(db, key); }, parse_flag(key.default_text));
}

bool store_setting(DatabaseManager& db, const SettingKey& key, const QString& value)
{
    try {
        db.set_setting(key.name, value.toStdString());
        return true;
    } catch (const std::exception& error) {
        log_line(kLog, std::string("Setting ") + key.name + " not stored: " + error.what());
        return false;
    }
}

} // namespace qv
