#pragma once
// Reading and writing the settings the settings pages show. A database that
// cannot answer gives the fallback (or keeps the old value) and one log line
// "[SettingsTab] ...": a page is still built and usable.

#include <QString>

#include <string>

namespace qv {

class DatabaseManager;

QString stored_setting(DatabaseManager& db, const std::string& key, const QString& fallback);
// The stored value as a number; the fallback when absent or not a number.
double stored_number(DatabaseManager& db, const std::string& key, double fallback);
// True when stored; false (logged) when the database refused.
bool store_setting(DatabaseManager& db, const std::string& key, const QString& value);

} // namespace qv
