// Folder and file names of the recording tree, built from operator-typed camera names.

#include "storage/chunk_naming.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct CleanCase {
    const char* name;
    const char* clean;
};

class CleanCameraName : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanCameraName, KeepsLettersDigitsBlanksUnderscoresAndDashes)
{
    EXPECT_EQ(clean_camera_name(GetParam().name), GetParam().clean);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CleanCameraName,
    ::testing::Values(CleanCase{"CAM 01 - Office Workstations", "CAM 01 - Office Workstations"},
                      CleanCase{"Gate #2 / Lobby", "Gate 2  Lobby"}, // the blanks around "/" stay
                      CleanCase{"  Кухня_1 \t", "Кухня_1"},           // other scripts; blanks at the ends go
                      CleanCase{"入口 𝐀3", "入口 𝐀3"},                 // a letter outside the basic plane
                      CleanCase{"../../etc/passwd", "etcpasswd"},      // no way out of the camera folder
                      CleanCase{"C:\\Windows\\x", "CWindowsx"}, CleanCase{"###", ""}, CleanCase{"", ""}));

TEST(SafeCameraName, FallsBackToCameraWhenNothingUsableIsLeft)
{
    EXPECT_EQ(safe_camera_name("/// ## ..."), "camera");
    EXPECT_EQ(safe_camera_name("Dock 4"), "Dock 4");
}

TEST(ChunkNames, FollowTheCameraDayAndStartTimeLayout)
{
    const QDateTime start = test::local_time(2026, 3, 14, 9, 30, 0);
    const std::string clean = clean_camera_name("CAM 01 - Office Workstations");
    EXPECT_EQ(camera_folder_name(1, clean), "cam_1_CAM 01 - Office Workstations");
    EXPECT_EQ(day_folder_name(start), "2026-03-14");
    EXPECT_EQ(chunk_file_name(clean, start), "CAM 01 - Office Workstations_2026-03-14_093000.mp4");
    EXPECT_EQ(time_of_day_text(test::local_time(2026, 3, 15, 0, 3, 7)), "00:03:07");
}

} // namespace
} // namespace qv
