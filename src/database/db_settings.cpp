// Settings store: string keys and values, seeded defaults, and the secret-
// bearing keys (administrator PIN hashed; API keys and device passwords sealed
// for the current user).

#include "database/db_manager.h"

#include "utils/data_protection.h"
#include "utils/log.h"
#include "utils/text.h"
#include "utils/password_hash.h"

#include <openssl/crypto.h>

#include <array>
#include <stdexcept>
#include <set>

namespace qv {

namespace {

constexpr const char* kAdminPinKey = "admin_pin";
constexpr const char* kFactoryAdminPin = "4817";
constexpr const char* kFactoryCloudApiKey = "qx_demo_client_sample_code";

bool is_sealed_key(const std::string& key)
{
    return key == "gemini_api_key" || key == "cloud_api_key" || key == "ptz_fallback_password";
}

struct DefaultSetting {
    const char* key;
    const char* value;
};

// Rows written at every start where the key is missing; existing values win.
constexpr std::array<DefaultSetting, 22> kPlainDefaults{{
    {"office_start_time", "09:00"},
    {"late_cutoff_time", "09:15"},
    {"office_end_time", "17:00"},
    {"max_acceptable_lates", "4"},
    {"gaze_checkout_seconds", "4"},
    {"active_theme", "white"},
    {"beep_enabled", "true"},
    {"beep_volume", "80"},
    {"beep_output_mode", "combined"},
    {"checkin_sound_type", "chime_rising"},
    {"checkout_sound_type", "chime_descending"},
    {"beep_pitch_preset", "standard"},
    {"beep_duration_ms", "110"},
    {"cloud_sync_enabled", "true"},
    {"cloud_endpoint_url", "http://127.0.0.1:8000/api/v1"},
    {"cloud_tenant_id", ""},
    {"cloud_sync_interval_sec", "60"},
    {"cloud_auto_backup", "true"},
    {"cloud_backup_interval_hr", "24"},
    {"cloud_last_synced_at", ""},
    {"cloud_last_backup_at", ""},
    // Start of the automatic backup count: the last automatic attempt, or the
    // first start with automatic backups on ("" until then).
    {"cloud_backup_anchor_at", ""},
}};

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

} // namespace

void DatabaseManager::seed_default_settings(sqlite3* db)
{
    Transaction transaction(db);
    for (const auto& setting : kPlainDefaults)
        insert_setting(db, setting.key, setting.value);
    // The factory secrets are stored only in protected form; hashing is slow,
    // so it runs only when the row is missing.
    if (!has_setting(db, kAdminPinKey))
        insert_setting(db, kAdminPinKey, hash_password(kFactoryAdminPin));
    if (!has_setting(db, "cloud_api_key"))
        insert_setting(db, "cloud_api_key", data_protection::protect(kFactoryCloudApiKey, "cloud_api_key"));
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
    static std::mutex reported_mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(reported_mutex);
    if (reported.insert(key).second)
        log_line("DB", "Stored " + key + " cannot be decrypted for this user; it reads as empty");
    return {};
}

void DatabaseManager::set_setting(const std::string& key, const std::string& value)
{
    if (key == kAdminPinKey) { // never stored in clear, whichever way it is written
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
    const std::string stored = get_setting(kAdminPinKey, "");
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
    write_setting(get_connection(), kAdminPinKey, hash_password(trimmed(new_pin)));
}

} // namespace qv
