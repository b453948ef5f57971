// Settings store: string keys and values, seeded defaults, and the secret-
// bearing keys (administrator PIN hashed; API keys and device passwords sealed
// for the current user).

#include "database/db_manager.h"

#include "database/retired_settings.h"
#include "settings/settings_registry.h"

#include "utils/data_protection.h"
#include "utils/log.h"
#include "utils/text.h"
#include "utils/password_hash.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace qv {

namespace {

bool is_sealed_key(const std::string& key)
{
    const SettingKey* setting = find_setting(key);
    return setting != nullptr && setting->at_rest == SettingAtRest::Sealed;
}

bool has_setting(sqlite3* db, const char* key)
{
    Statement statement(db, "SELECT 1 FROM app_settings WHERE key = ?");
    statement.bind_all(key);
    return statement.step();
}

void insert_setting(sqlite3* db, const std::string& key, const std::string& value)
{
    Statement statement(db, "INSERT INTO app_settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO NOTHING");
    statement.bind_all(key, value).run();
}

void write_setting(sqlite3* db, const std::string& key, const std::string& value)
{
    Statement statement(db,
                        "INSERT INTO app_settings (key, value) VALUES (?, ?) "
                        "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    statement.bind_all(key, value).run();
}

// The factory value of a seeded key in the form it is kept at rest.
std::string seeded_form(const SettingKey& key)
{
    switch (key.at_rest) {
    case SettingAtRest::Hashed:
        return hash_password(key.default_text);
    case SettingAtRest::Sealed:
        return data_protection::protect(key.default_text, key.name);
    case SettingAtRest::Plain:
        break;
    }
    return key.default_text;
}

} // namespace

void DatabaseManager::seed_default_settings(sqlite3* db, bool new_database)
{
    Transaction transaction(db);
    move_retired_settings(db);
    // Only missing rows are written: a stored value always wins. Secrets are
    // hashed or sealed first, which is slow, so only when the row is missing.
    for (const SettingKey* key : all_settings())
        if (key->seeded && !has_setting(db, key->name))
            insert_setting(db, key->name, seeded_form(*key));
    if (new_database && !has_setting(db, setting::kDemoCamerasDue.name))
        insert_setting(db, setting::kDemoCamerasDue.name, "true");
    transaction.commit();
}

std::string DatabaseManager::get_setting(const std::string& key, const std::string& default_value)
{
    Statement statement(get_connection(), "SELECT value FROM app_settings WHERE key = ?");
    statement.bind_all(key);
    if (!statement.step())
        return default_value;
    std::string value = statement.get_text(0);
    if (!is_sealed_key(key) || !data_protection::is_protected(value))
        return value; // plain value of an older database: returned as is, sealed on its next write
    if (auto plain = data_protection::unprotect(value, key))
        return *plain;
    log_line_once("sealed setting " + key, "DB", "Stored " + key + " cannot be decrypted for this user; it reads as empty");
    return {};
}

void DatabaseManager::set_setting(const std::string& key, const std::string& value)
{
    if (key == setting::kAdminPin.name) { // never stored in clear, whichever way it is written
        set_admin_pin(value);
        return;
    }
    const std::string stored = is_sealed_key(key) && !value.empty() ? data_protection::protect(value, key) : value;
    write_setting(get_connection(), key, stored);
}

bool DatabaseManager::verify_admin_pin(const std::string& entered)
{
    const std::string pin = trimmed(entered);
    if (pin.empty())
        return false;
    const std::string stored = get_setting(setting::kAdminPin.name, "");
    if (is_password_hash(stored))
        return verify_password(pin, stored);

    // A PIN stored in clear by an older version: compare, then replace it by its hash.
    const std::string legacy = trimmed(stored);
    const bool match = !legacy.empty() && legacy.size() == pin.size() &&
                       CRYPTO_memcmp(legacy.data(), pin.data(), pin.size()) == 0;
    if (match) {
        try {
            set_admin_pin(pin);
        } catch (const std::exception& error) {
            log_line("DB", std::string("Could not upgrade the stored administrator PIN: ") + error.what());
        }
    }
    return match;
}

void DatabaseManager::set_admin_pin(const std::string& new_pin)
{
    if (trimmed(new_pin).empty())
        throw std::invalid_argument("The administrator PIN cannot be empty.");
    write_setting(get_connection(), setting::kAdminPin.name, hash_password(trimmed(new_pin)));
}

} // namespace qv
