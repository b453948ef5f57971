#pragma once
// Reading and writing settings from the window and its pages. A database
// that cannot answer gives the key's default (or keeps the old value) and one
// log line "[Settings] ...": a page is still built and usable.

#include "settings/settings_registry.h"

#include <QString>

namespace qv {

class DatabaseManager;

// The stored text, or the key's default when absent or unreadable.
QString stored_setting(DatabaseManager& db, const SettingKey& key);
// The stored number; the key's default when absent, not a number or out of range.
double stored_number(DatabaseManager& db, const SettingKey& key);
bool stored_flag(DatabaseManager& db, const SettingKey& key);
// True when stored; false (logged) when the database refused.
bool store_setting(DatabaseManager& db, const SettingKey& key, const QString& value);

} // namespace qv
