// Every mode's analytics figures: complete, and the office's for unknown ids.

#include "modes/mode_analytics.h"
#include "modes/mode_config.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ModeAnalyticsTest, EveryModeHasFiveCategoriesTwelveHoursAndFourZones)
{
    for (const ModeDefinition& mode : MODES) {
        EXPECT_EQ(mode_categories(mode.mode_id).size(), 5u) << mode.mode_id;
        const HourlyProfile& profile = mode_hourly_profile(mode.mode_id);
        EXPECT_EQ(profile.bars.front().hour, "08:00") << mode.mode_id;
        EXPECT_EQ(profile.bars.back().hour, "19:00") << mode.mode_id;
        int percent = 0;
        for (const ZoneUtilisation& zone : mode_zones(mode.mode_id))
            percent += zone.percent;
        EXPECT_EQ(percent, 100) << mode.mode_id;
    }
    EXPECT_EQ(mode_hourly_profile("transit").bars[6].value, 175);
    EXPECT_EQ(mode_zones("hospital")[0].note, "8m queue");
}

TEST(ModeAnalyticsTest, AnUnknownIdUsesTheOfficeFiguresAndGeneralCategories)
{
    EXPECT_EQ(mode_hourly_profile("bogus").colour, "#2563EB");
    EXPECT_EQ(mode_zones("").front().name, "Engineering Desk Pods");
    const auto categories = mode_categories("bogus");
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[0], "General Operations");
    EXPECT_EQ(categories[1], "Administration");
}

} // namespace
} // namespace qv
