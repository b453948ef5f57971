// Storage settings: defaults, saving with clamping, stored values that do not
// parse, and the choice between the network share and the local folder.

#include "storage_fixture.h"

#include "config/constants.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::StorageTest;

// Checks how storage settings travel between the database, where they are text, and the typed
// getters of StorageConfig. save() trims and clamps before it stores, while set_and_reload() puts
// a raw value into the database and has it read again, which shows how loading treats values that
// save() would not have written. The recording folder is not a fixed setting: it is worked out at
// each call from the mode and from whether the share exists.
TEST(StorageConfigDefaults, FreshDatabaseRecordsLocallyIntoDataRecordings)
{
    test::ScopedBaseDir base;
    test::TestDatabase db;
    // The test calls neither save nor reload, so the values below come from construction alone.
    StorageConfig config(db.db());

    EXPECT_EQ(config.storage_mode(), "local");
    EXPECT_EQ(config.local_dir(), config::DATA_DIR() / "recordings");
    EXPECT_TRUE(fs::is_directory(config::DATA_DIR() / "recordings")); // created by reload
    EXPECT_EQ(config.nas_path(), "");
    EXPECT_TRUE(config.recording_enabled());
    EXPECT_EQ(config.chunk_duration_sec(), 300);
    EXPECT_DOUBLE_EQ(config.max_disk_usage_pct(), 95.0);
    EXPECT_EQ(config.get_active_directory(), config::DATA_DIR() / "recordings");
}

// Holds the length and cap handed to save() and the exact text expected in the database for each.
struct SaveCase {
    int chunk_seconds;
    double max_pct;
    const char* stored_seconds;
    const char* stored_pct;
};

class StorageConfigSave : public StorageTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(StorageConfigSave, ClampsLengthAndCapAndReloads)
{
    const SaveCase& c = GetParam();
    // The blanks around both paths are deliberate and must be gone from the stored values.
    config->save("nas", "  /srv/rec  ", " //nas/cctv ", false, c.chunk_seconds, c.max_pct);

    EXPECT_EQ(db->get_setting("storage_chunk_seconds"), c.stored_seconds);
    EXPECT_EQ(db->get_setting("storage_max_quota_pct"), c.stored_pct);
    EXPECT_EQ(db->get_setting("storage_local_dir"), "/srv/rec");
    EXPECT_EQ(db->get_setting("storage_nas_path"), "//nas/cctv");
    EXPECT_EQ(db->get_setting("storage_recording_enabled"), "false");
    // Compares the getters with the stored text and not with the input: for 30 seconds the getter
    // must say 60.
    EXPECT_EQ(config->chunk_duration_sec(), std::stoi(c.stored_seconds));
    EXPECT_DOUBLE_EQ(config->max_disk_usage_pct(), std::stod(c.stored_pct));
    EXPECT_EQ(config->storage_mode(), "nas");
    EXPECT_FALSE(config->recording_enabled());
}

// Lengths are held within 60 to 3600 seconds and the cap within 50 to 98 percent. The last two
// cases lie inside or on a limit and stay as they are. The cap is stored with one decimal, so 95
// becomes "95.0".
INSTANTIATE_TEST_SUITE_P(Bounds, StorageConfigSave,
                         ::testing::Values(SaveCase{30, 99.5, "60", "98.0"}, SaveCase{7200, 10, "3600", "50.0"},
                                           SaveCase{600, 97.5, "600", "97.5"}, SaveCase{60, 95, "60", "95.0"}));

TEST_F(StorageTest, RecordingFlagIsTrueInAnyLetterCaseOnly)
{
    // Only the word true switches recording on. Other spellings of yes, such as "1", read as false
    // and raise no failure.
    for (const auto& [value, expected] : std::vector<std::pair<std::string, bool>>{
             {"TRUE", true}, {"True", true}, {"true", true}, {"false", false}, {"yes", false}, {"1", false}}) {
        set_and_reload("storage_recording_enabled", value);
        EXPECT_EQ(config->recording_enabled(), expected) << value;
    }
}

TEST_F(StorageTest, StoredValuesThatCannotWorkFallBackToTheDefaults)
{
    // Captures the output so that the warning about a bad value can be checked further down.
    testing::internal::CaptureStdout();
    // A zero or unreadable length would rotate on every frame and keep nothing.
    for (const char* bad : {"abc", "0", "-5", "300.5", ""}) {
        // "300.5" starts with a usable number, so the text has to be read as a whole and not just
        // up to the first odd character.
        set_and_reload("storage_chunk_seconds", bad);
        EXPECT_EQ(config->chunk_duration_sec(), 300) << bad;
    }
    set_and_reload("storage_max_quota_pct", "lots");
    EXPECT_DOUBLE_EQ(config->max_disk_usage_pct(), 95.0);
    set_and_reload("storage_local_dir", "   ");
    EXPECT_EQ(config->local_dir(), StorageConfig::default_local_dir());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[StorageConfig] Invalid storage_chunk_seconds 'abc'; using 300"), std::string::npos);

    // Values outside the page's range but meaningful are honoured as stored.
    set_and_reload("storage_chunk_seconds", "45");
    // 45 is below the 60 that save() enforces, so the limits apply when saving and not when
    // loading.
    EXPECT_EQ(config->chunk_duration_sec(), 45);
    set_and_reload("storage_max_quota_pct", "12.0");
    EXPECT_DOUBLE_EQ(config->max_disk_usage_pct(), 12.0);
}

TEST_F(StorageTest, ActiveDirectoryIsTheShareOnlyWhileItExists)
{
    // Only the path is stored at first; the folder itself does not exist yet.
    const fs::path share = base.path() / "share";
    set_and_reload("storage_nas_path", share.string());

    set_and_reload("storage_mode", "nas");
    EXPECT_EQ(config->get_active_directory(), recordings) << "share missing: local folder";

    fs::create_directories(share);
    // There is no reload since the folder was created, so the check for the share cannot be a
    // remembered result.
    EXPECT_EQ(config->get_active_directory(), share) << "chosen anew on every call";

    fs::remove(share);
    EXPECT_EQ(config->get_active_directory(), recordings) << "share gone again";

    fs::create_directories(share);
    // The share exists again here, so only the mode can explain the local folder.
    set_and_reload("storage_mode", "local");
    EXPECT_EQ(config->get_active_directory(), recordings) << "local mode ignores the share";

    set_and_reload("storage_mode", "nas");
    set_and_reload("storage_nas_path", "   ");
    EXPECT_EQ(config->get_active_directory(), recordings) << "blank share";
}

} // namespace
} // namespace qv
