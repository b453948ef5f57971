// Settings store: seeded defaults, the administrator PIN and sealed secrets.

#include "support/test_database.h"
#include "utils/data_protection.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>

namespace qv::test {
namespace {

// Tests the settings store from two sides: the manager's get_setting() and set_setting(), and raw
// SQL on app_settings that shows what is really kept. store_raw() plants rows the manager would
// not write itself, such as a plain PIN or a damaged seal, and OtherUser swaps the folder of the
// key file so that a sealed value meets a different key. file_bytes() reads a file whole for the
// search over the database files; a file that cannot be opened gives an empty string.
std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Goes past set_setting(), which would hash the PIN and seal the secret keys, so a test can plant
// the exact text. REPLACE overwrites the seeded row of the same key.
void store_raw(TestDatabase& db, const std::string& key, const std::string& value)
{
    Statement(db->get_connection(), "INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)")
        .bind_all(key, value)
        .run();
}

// Points the per-user key file somewhere else for the life of the object.
class OtherUser {
public:
    explicit OtherUser(const std::filesystem::path& config_home)
    {
        // The value is copied at once, because the setenv() below may invalidate the pointer
        // getenv() returned.
        if (const char* previous = std::getenv("XDG_CONFIG_HOME"))
            previous_ = previous;
        setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    }
    // An unset variable and an empty one are different states; the optional remembers which to
    // restore.
    ~OtherUser() { previous_ ? setenv("XDG_CONFIG_HOME", previous_->c_str(), 1) : unsetenv("XDG_CONFIG_HOME"); }

private:
    std::optional<std::string> previous_;
};

TEST(Settings, NewDatabaseHoldsTheSeededDefaults)
{
    TestDatabase db;
    const std::pair<const char*, const char*> seeded[] = {
        {"max_acceptable_lates", "4"},  {"gaze_checkout_seconds", "4"},  {"active_theme", "white"},
        {"beep_enabled", "true"},       {"beep_volume", "100"},          {"beep_output_mode", "combined"},
        {"checkin_sound_type", "chime_rising"}, {"checkout_sound_type", "chime_descending"},
        {"beep_pitch_preset", "crisp"}, {"beep_duration_ms", "120"},
        // Nothing leaves the machine until the administrator configures the gateway.
        {"cloud_sync_enabled", "false"}, {"cloud_endpoint_url", ""}, {"cloud_tenant_id", ""},
        {"cloud_sync_interval_sec", "60"}, {"cloud_auto_backup", "false"}, {"cloud_backup_interval_hr", "24"},
        {"cloud_last_synced_at", ""}, {"cloud_last_backup_at", ""}, {"cloud_backup_anchor_at", ""},
        {"cloud_api_key", ""}, {"demo_cameras_due", "true"},
    };
    for (const auto& [key, value] : seeded) {
        SCOPED_TRACE(key);
        // The "<missing>" fallback tells an absent row from one stored as empty, such as
        // cloud_endpoint_url.
        EXPECT_EQ(db->get_setting(key, "<missing>"), value);
    }
    // The 21 pairs above and the admin_pin row make 22, so a new default must be added to the list
    // and to this number.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM app_settings"), "22"); // with the administrator PIN
    EXPECT_EQ(db->get_setting("no_such_key", "fallback"), "fallback");
    EXPECT_EQ(db->get_setting("no_such_key"), "");
}

TEST(Settings, ReopeningNeitherDuplicatesNorOverwrites)
{
    TestDatabase db;
    db->set_setting("beep_volume", "35");
    db->set_setting("active_mode", "retail");
    const std::string pin_before = db.scalar("SELECT value FROM app_settings WHERE key = 'admin_pin'");
    {
        DatabaseManager again(db.path());
        EXPECT_EQ(again.get_setting("beep_volume"), "35");
        EXPECT_EQ(again.get_setting("active_mode"), "retail");
    }
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM app_settings"), "23"); // the seeded ones, the mode and the demo flag
    // Hashing draws a new salt, so even the same PIN written again would change this text;
    // equality shows the row was left untouched.
    EXPECT_EQ(db.scalar("SELECT value FROM app_settings WHERE key = 'admin_pin'"), pin_before);
}

TEST(Settings, AdminPinVerification)
{
    TestDatabase db;
    // Blanks round the entry are dropped before the check, but the digits must match in full: one
    // digit short or one extra fails.
    const std::pair<const char*, bool> entries[] = {
        {"4817", true}, {" 4817\t", true}, {"", false}, {"   ", false}, {"4818", false}, {"48170", false},
        {"481", false},
    };
    for (const auto& [entered, ok] : entries) {
        SCOPED_TRACE(std::string("'") + entered + "'");
        EXPECT_EQ(db->verify_admin_pin(entered), ok);
    }
}

TEST(Settings, AdminPinIsStoredAsASlowSaltedHash)
{
    TestDatabase db;
    const std::string stored = db.scalar("SELECT value FROM app_settings WHERE key = 'admin_pin'");
    ASSERT_EQ(stored.rfind("pbkdf2_sha256$", 0), 0u) << stored;
    // The prefix is 14 characters long, so the number starts at index 14 and stoi() stops at the
    // next $.
    EXPECT_GE(std::stoi(stored.substr(14)), 600000);
    EXPECT_EQ(stored.find("4817"), std::string::npos);

    db->set_admin_pin("  2468  ");
    EXPECT_TRUE(db->verify_admin_pin("2468"));
    EXPECT_FALSE(db->verify_admin_pin("4817"));
    const std::string first = db.scalar("SELECT value FROM app_settings WHERE key = 'admin_pin'");
    db->set_admin_pin("2468");
    EXPECT_NE(db.scalar("SELECT value FROM app_settings WHERE key = 'admin_pin'"), first); // fresh salt

    db->set_setting("admin_pin", "1357"); // even the generic writer never stores it in clear
    EXPECT_TRUE(db->verify_admin_pin("1357"));
    EXPECT_EQ(db.scalar("SELECT value FROM app_settings WHERE key = 'admin_pin'").find("1357"), std::string::npos);
    EXPECT_THROW(db->set_admin_pin("   "), std::invalid_argument);
}

TEST(Settings, LegacyPlainPinIsAcceptedAndUpgraded)
{
    TestDatabase db;
    store_raw(db, "admin_pin", " 9753 ");
    EXPECT_FALSE(db->verify_admin_pin("975"));
    EXPECT_FALSE(db->verify_admin_pin(""));
    // The failed tries leave the stored text as it was, spaces included; the successful check
    // below rewrites it as a hash.
    EXPECT_EQ(db.scalar("SELECT value FROM app_settings WHERE key = 'admin_pin'"), " 9753 ");
    EXPECT_TRUE(db->verify_admin_pin("9753 "));
    const std::string upgraded = db.scalar("SELECT value FROM app_settings WHERE key = 'admin_pin'");
    EXPECT_EQ(upgraded.rfind("pbkdf2_sha256$", 0), 0u);
    EXPECT_TRUE(db->verify_admin_pin("9753"));
}

TEST(Settings, CorruptPinHashNeverMatches)
{
    TestDatabase db;
    // The rows begin with the hash prefix but are malformed after it: nothing at all, a round
    // count that is not a number, a huge count, an empty salt and digest. The check must answer
    // false and not throw, as an exception would fail the test too.
    for (const char* stored : {"pbkdf2_sha256$", "pbkdf2_sha256$abc$x$y", "pbkdf2_sha256$999999999$AAAA$AAAA",
                               "pbkdf2_sha256$1000$$"}) {
        SCOPED_TRACE(stored);
        store_raw(db, "admin_pin", stored);
        EXPECT_FALSE(db->verify_admin_pin("4817"));
    }
}

TEST(Settings, SecretKeysAreSealedAtRestAndReadBackPlain)
{
    TestDatabase db;
    for (const char* key : {"gemini_api_key", "cloud_api_key", "ptz_fallback_password"}) {
        SCOPED_TRACE(key);
        db->set_setting(key, "sk-Secret/Value+123");
        const std::string stored = db.scalar(std::string("SELECT value FROM app_settings WHERE key = '") + key + "'");
        EXPECT_TRUE(data_protection::is_protected(stored));
        EXPECT_EQ(stored.find("Secret"), std::string::npos);
        EXPECT_EQ(db->get_setting(key), "sk-Secret/Value+123");
    }
    db->set_setting("gemini_api_key", "");
    EXPECT_EQ(db->get_setting("gemini_api_key", "default"), "");
    db->set_setting("cloud_tenant_id", "tenant-1"); // not a secret: stored as is
    EXPECT_EQ(db.scalar("SELECT value FROM app_settings WHERE key = 'cloud_tenant_id'"), "tenant-1");
}

TEST(Settings, SecretsThatCannotBeUnsealedReadAsEmpty)
{
    TestDatabase db;
    db->set_setting("gemini_api_key", "AIza-real-key");
    const std::string sealed = db.scalar("SELECT value FROM app_settings WHERE key = 'gemini_api_key'");

    // Moved to another secret key: the seal is bound to its key name.
    store_raw(db, "cloud_api_key", sealed);
    // The result is an empty string and not the fallback, because the row exists; its value just
    // cannot be opened.
    EXPECT_EQ(db->get_setting("cloud_api_key", "x"), "");
    // Damaged.
    store_raw(db, "ptz_fallback_password", sealed.substr(0, sealed.size() - 4) + "AAAA");
    EXPECT_EQ(db->get_setting("ptz_fallback_password", "x"), "");
    // Copied to another user (another key file).
    {
        OtherUser other(db.dir() / "other-user");
        EXPECT_EQ(db->get_setting("gemini_api_key", "x"), "");
    }
    // The block's end restored the key folder, so the value opens again, which shows that the
    // failed read did not overwrite the row.
    EXPECT_EQ(db->get_setting("gemini_api_key"), "AIza-real-key");
}

TEST(Settings, LegacyPlainSecretIsReturnedAndSealedOnItsNextWrite)
{
    TestDatabase db;
    store_raw(db, "gemini_api_key", "AIza-legacy");
    EXPECT_EQ(db->get_setting("gemini_api_key"), "AIza-legacy");
    db->set_setting("gemini_api_key", db->get_setting("gemini_api_key"));
    EXPECT_TRUE(data_protection::is_protected(db.scalar("SELECT value FROM app_settings WHERE key = 'gemini_api_key'")));
}

TEST(Settings, KeyFileIsPrivateToTheUser)
{
    TestDatabase db;
    // A fresh config folder holds no key file yet, so the write below has to create one and its
    // permissions can be tested.
    OtherUser user(db.dir() / "fresh-user");
    db->set_setting("gemini_api_key", "k");
    struct stat info {};
    ASSERT_EQ(stat(data_protection::key_file_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(std::filesystem::file_size(data_protection::key_file_path()), 32u);
}

TEST(Settings, FactorySecretsNeverAppearInTheDatabaseFiles)
{
    TestDatabase db;
    db->set_setting("beep_volume", "50");
    // In WAL mode new pages wait in the -wal file. The checkpoint copies them into the main file
    // and cuts the log to zero length, so the search sees the settled content.
    exec_sql(db->get_connection(), "PRAGMA wal_checkpoint(TRUNCATE)");
    for (const auto& file : {db.path(), std::filesystem::path(db.path().string() + "-wal")}) {
        SCOPED_TRACE(file.string());
        const std::string bytes = file_bytes(file);
        EXPECT_EQ(bytes.find("4817"), std::string::npos);
        EXPECT_EQ(bytes.find("qx_demo_client_sample_code"), std::string::npos);
    }
}

} // namespace
} // namespace qv::test
