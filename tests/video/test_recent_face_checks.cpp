// The ring of the last faces the quality gate judged.

#include "video/recent_face_checks.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv::test {
namespace {

RecentFaceCheck check_of_height(int height)
{
    RecentFaceCheck check;
    check.camera_id = 1;
    check.quality.height_px = height;
    return check;
}

TEST(RecentFaceChecks, KeepsOnlyTheLastFacesNewestFirst)
{
    RecentFaceChecks checks(3);
    EXPECT_TRUE(checks.newest_first().empty());
    for (int height = 1; height <= 5; ++height)
        checks.add(check_of_height(height));
    const auto seen = checks.newest_first();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].quality.height_px, 5);
    EXPECT_EQ(seen[1].quality.height_px, 4);
    EXPECT_EQ(seen[2].quality.height_px, 3);
    checks.clear();
    EXPECT_TRUE(checks.newest_first().empty());
}

TEST(RecentFaceChecks, CamerasAddingAtOnceNeverGrowItPastItsBound)
{
    RecentFaceChecks checks;
    std::vector<std::thread> cameras;
    for (int camera = 0; camera < 4; ++camera)
        cameras.emplace_back([&checks] {
            for (int i = 0; i < 2000; ++i) {
                checks.add(check_of_height(i));
                if (i % 100 == 0) {
                    EXPECT_LE(checks.newest_first().size(), RecentFaceChecks::kKept);
                }
            }
        });
    for (std::thread& camera : cameras)
        camera.join();
    EXPECT_EQ(checks.newest_first().size(), RecentFaceChecks::kKept);
}

} // namespace
} // namespace qv::test
