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
        EXPECT_EQ(config::zone_color(unknown).zone_type, "general") << unknown;
}

} // namespace
} // namespace qv::test
