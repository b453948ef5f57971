// Program folder paths and the zone colour table.

#include "config/constants.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qv::test {
namespace {

// Checks where the program looks for its data, models, key and logs in each layout, and how zone
// types map to stored words and colours. The folder functions share state that belongs to the
// whole process: a program folder, an optional data folder and the environment. Tests that change
// it must therefore put it back, by hand in this first test and through ScopedEnv and
// ScopedLocation in the later ones. The zone tests only read fixed tables.
TEST(Constants, EveryFolderAndModelLivesUnderTheProgramFolder)
{
    const auto previous = config::BASE_DIR();
    TempDir dir;
    config::set_base_dir(dir.path());
    EXPECT_EQ(config::DATABASE_PATH(), dir / "data" / "surveillance.db");
    EXPECT_EQ(config::EMPLOYEE_PHOTOS_DIR(), dir / "data" / "employees");
    EXPECT_EQ(config::LOGS_DIR(), dir / "data" / "logs");
    EXPECT_EQ(config::YUNET_MODEL_PATH(), dir / "models" / "face_detection_yunet.onnx");
    EXPECT_EQ(config::SFACE_MODEL_PATH(), dir / "models" / "face_recognition_sface.onnx");

    config::ensure_program_dirs();
    config::ensure_program_dirs(); // a second time is silent
    for (const char* sub : {"data", "data/employees", "data/snapshots", "models", "resources"})
        EXPECT_TRUE(std::filesystem::is_directory(dir / sub)) << sub;
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "logs")); // only made when a log file is needed
    config::set_base_dir(previous);
}

// Sets an environment variable for the scope, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid after the variable is changed.
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // An empty old_ means the variable did not exist, so it is removed again and not left behind
    // as an empty one.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

// Restores the program folder and drops any data folder a test named.
struct ScopedLocation {
    // Read when the object is created, so it must be declared before anything moves the program
    // folder.
    std::filesystem::path previous = config::BASE_DIR();
    ~ScopedLocation()
    {
        // The named data folder has to be dropped as well, or it would go on overriding the data
        // paths in later tests.
        config::set_data_dir({});
        config::set_base_dir(previous);
    }
};

TEST(Constants, AProgramInABinFolderBesideItsShareFolderKeepsDataAndKeyInTheUsersFolders)
{
    // Declared first and so destroyed last, after the environment is restored and the temporary
    // folder is gone.
    ScopedLocation restore;
    TempDir root;
    const ScopedEnv data_home("XDG_DATA_HOME", (root / "home-data").string());
    const ScopedEnv config_home("XDG_CONFIG_HOME", (root / "home-config").string());
    // Both folders must exist before locate_program looks: it is share/quorvantel beside bin that
    // makes the layout Installed. The next test uses a bin folder without it and gets Portable.
    std::filesystem::create_directories(root / "usr" / "bin");
    std::filesystem::create_directories(root / "usr" / "share" / "quorvantel");

    config::locate_program(root / "usr" / "bin");
    EXPECT_EQ(config::LAYOUT(), config::Layout::Installed);
    EXPECT_EQ(config::MODELS_DIR(), root / "usr" / "share" / "quorvantel" / "models");
    EXPECT_EQ(config::RESOURCES_DIR(), root / "usr" / "share" / "quorvantel" / "resources");
    EXPECT_EQ(config::DATABASE_PATH(), root / "home-data" / "quorvantel" / "surveillance.db");
    EXPECT_EQ(config::CONFIG_DIR(), root / "home-config" / "quorvantel");
    EXPECT_EQ(config::CRASH_LOG_PATH(), root / "home-data" / "quorvantel" / "crash.log");
    config::ensure_program_dirs();
    EXPECT_TRUE(std::filesystem::is_directory(root / "home-data" / "quorvantel" / "employees"));
    EXPECT_FALSE(std::filesystem::exists(root / "usr" / "share" / "quorvantel" / "models"))
        << "the installed files are not the user's to make";

    {
        // Without XDG variables (a service's environment): the home folder's defaults.
        const ScopedEnv no_data_home("XDG_DATA_HOME", "");
        const ScopedEnv home("HOME", (root / "home").string());
        // The folder changes without another locate_program, so DATA_DIR reads the environment
        // when it is called.
        EXPECT_EQ(config::DATA_DIR(), root / "home" / ".local" / "share" / "quorvantel");
    }

    // A named data folder takes over the database and the key's folder together, while the models
    // stay with the installed program.
    config::set_data_dir(root / "service");
    EXPECT_EQ(config::DATABASE_PATH(), root / "service" / "surveillance.db");
    EXPECT_EQ(config::CONFIG_DIR(), root / "service");
    EXPECT_EQ(config::MODELS_DIR(), root / "usr" / "share" / "quorvantel" / "models");
}

TEST(Constants, AnyOtherFolderIsAPortableProgramFolderAndANamedDataFolderHoldsDataAndKey)
{
    ScopedLocation restore;
    TempDir root;
    const ScopedEnv config_home("XDG_CONFIG_HOME", (root / "home-config").string());
    for (const char* folder : {"build", "bin"}) { // a bin/ without share/quorvantel beside it too
        SCOPED_TRACE(folder);
        std::filesystem::create_directories(root / folder);
        config::locate_program(root / folder);
        EXPECT_EQ(config::LAYOUT(), config::Layout::Portable);
        EXPECT_EQ(config::DATABASE_PATH(), root / folder / "data" / "surveillance.db");
        EXPECT_EQ(config::MODELS_DIR(), root / folder / "models");
        EXPECT_EQ(config::CONFIG_DIR(), root / "home-config" / "quorvantel") << "the key stays where it was";
        EXPECT_EQ(config::CRASH_LOG_PATH(), root / folder / "crash.log");
    }
    // The loop ended on bin, so that is still the program folder, and the models are expected
    // there after the data has moved.
    config::set_data_dir(root / "elsewhere");
    EXPECT_EQ(config::DATABASE_PATH(), root / "elsewhere" / "surveillance.db");
    EXPECT_EQ(config::LOGS_DIR(), root / "elsewhere" / "logs");
    EXPECT_EQ(config::CONFIG_DIR(), root / "elsewhere");
    EXPECT_EQ(config::MODELS_DIR(), root / "bin" / "models");
}

TEST(Constants, ZoneColoursByTypeWithTheGeneralEntryForUnknownTypes)
{
    // The hex text and the three numbers must agree: e7 is 231 for red, 4c is 76 for green and 3c
    // is 60 for blue.
    const auto& restricted = config::zone_color("restricted");
    EXPECT_EQ(restricted.hex, "#e74c3c");
    EXPECT_EQ(restricted.bgr.b, 60);
    EXPECT_EQ(restricted.bgr.g, 76);
    EXPECT_EQ(restricted.bgr.r, 231);
    EXPECT_EQ(restricted.display_name, "Restricted Area (Restricted Access)");
    EXPECT_EQ(config::zone_color("clock_out").display_name, "Clock-Out Gaze Stand Zone");
    // Lookup is by exact text, so even RESTRICTED in capitals gets the general entry.
    for (const char* unknown : {"", "lobby", "RESTRICTED"})
        EXPECT_EQ(config::zone_color(unknown).type, ZoneType::General) << unknown;
}

TEST(ZoneTypes, EachTypeHasOneStoredWordAndOneColourEntry)
{
    // The words stand in the order of kZoneTypes, and the loop compares them by index with that
    // list and with ZONE_COLORS. A new zone type has to take the same place in all three.
    const char* const words[] = {"clock_out", "entry_exit", "workstation", "break_room", "restricted", "general"};
    ASSERT_EQ(std::size(words), kZoneTypes.size());
    for (std::size_t i = 0; i < kZoneTypes.size(); ++i) {
        EXPECT_EQ(zone_type_text(kZoneTypes[i]), words[i]);
        EXPECT_EQ(zone_type_from_text(words[i]), kZoneTypes[i]) << words[i];
        EXPECT_EQ(config::ZONE_COLORS[i].type, kZoneTypes[i]) << "colour table in display order";
        EXPECT_EQ(config::zone_color(words[i]).type, kZoneTypes[i]) << words[i];
    }
    // No case folding and no trimming. Unlike zone_color, which falls back to General, this
    // conversion returns nothing for an unknown word and leaves the choice to the caller.
    for (const char* other : {"", "Restricted", " restricted", "break room", "lobby"})
        EXPECT_FALSE(zone_type_from_text(other).has_value()) << "'" << other << "'";
}

} // namespace
} // namespace qv::test
