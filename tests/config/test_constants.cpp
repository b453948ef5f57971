// Program folder paths and the zone colour table.

#include "config/constants.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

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

TEST(Constants, ZoneColoursByTypeWithTheGeneralEntryForUnknownTypes)
{
    const auto& restricted = config::zone_color("restricted");
    EXPECT_EQ(restricted.hex, "#e74c3c");
    EXPECT_EQ(restricted.bgr.b, 60);
    EXPECT_EQ(restricted.bgr.g, 76);
    EXPECT_EQ(restricted.bgr.r, 231);
    EXPECT_EQ(restricted.display_name, "Restricted Area (Restricted Access)");
    EXPECT_EQ(config::zone_color("clock_out").display_name, "Clock-Out Gaze Stand Zone");
    for (const char* unknown : {"", "lobby", "RESTRICTED"})
        EXPECT_EQ(config::zone_color(unknown).type, ZoneType::General) << unknown;
}

TEST(ZoneTypes, EachTypeHasOneStoredWordAndOneColourEntry)
{
    const char* const words[] = {"clock_out", "entry_exit", "workstation", "break_room", "restricted", "general"};
    ASSERT_EQ(std::size(words), kZoneTypes.size());
    for (std::size_t i = 0; i < kZoneTypes.size(); ++i) {
        EXPECT_EQ(zone_type_text(kZoneTypes[i]), words[i]);
        EXPECT_EQ(zone_type_from_text(words[i]), kZoneTypes[i]) << words[i];
        EXPECT_EQ(config::ZONE_COLORS[i].type, kZoneTypes[i]) << "colour table in display order";
        EXPECT_EQ(config::zone_color(words[i]).type, kZoneTypes[i]) << words[i];
    }
    for (const char* other : {"", "Restricted", " restricted", "break room", "lobby"})
        EXPECT_FALSE(zone_type_from_text(other).has_value()) << "'" << other << "'";
}

} // namespace
} // namespace qv::test
