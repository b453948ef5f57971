// The analytics rows' pure rules: time and id sort values, status words,
// the live tick's step and the demonstration people.

#include "ui/analytics/analytics_rows.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <limits>

namespace qv::test {
namespace {

// A time counts as hours times 3600 plus minutes times 60 plus seconds, and the seconds part may
// be left out. Texts that do not read as a time of day give 0, so in a sorted column they stand
// level with midnight.
TEST(AnalyticsRowsTest, TimesSortBySecondsOfTheDay)
{
    struct Case {
        const char* text;
        int seconds;
    };
    // "9:5" needs no leading zeros: 9 * 3600 + 5 * 60 = 32700. An hour of 25, a lone number,
    // letters, a fourth part and a negative hour all end at 0.
    for (const Case c : {Case{"08:15:00", 29700}, Case{"9:5", 32700}, Case{"13:37", 49020}, Case{"", 0},
                         Case{"25:00:00", 0}, Case{"12", 0}, Case{"ab:cd", 0}, Case{"10:00:00:00", 0},
                         Case{"-1:00", 0}})
        EXPECT_EQ(seconds_of_day(c.text), c.seconds) << c.text;
}

TEST(AnalyticsRowsTest, IdsSortByTheirDigits)
{
    struct Case {
        const char* id;
        double value;
    };
    // The digits are joined across the other characters, so "E1-02" reads as 102 and not as 1 or
    // 2. Leading zeros add nothing, and an id without digits sorts as 0.
    for (const Case c : {Case{"OFF-107", 107}, Case{"ABC", 0}, Case{"", 0}, Case{"E1-02", 102}, Case{"007", 7}})
        EXPECT_EQ(id_sort_value(c.id), c.value) << c.id;
}

TEST(AnalyticsRowsTest, StatusWordsMapToTheirStates)
{
    struct Case {
        const char* status;
        RowState state;
    };
    // The whole text must match, capitals included: "present" and "Present (Excused)" are both
    // Other.
    for (const Case c : {Case{"Present", RowState::Present}, Case{"On Break", RowState::OnBreak},
                         Case{"Flagged", RowState::Flagged}, Case{"Late (+16m)", RowState::Other},
                         Case{"Present (Excused)", RowState::Other}, Case{"present", RowState::Other},
                         Case{"", RowState::Other}})
        EXPECT_EQ(row_state(c.status), c.state) << c.status;
}

TEST(AnalyticsRowsTest, TheTickMovesOnlyPresentOrIdleDemonstrationRows)
{
    struct Case {
        const char* status;
        bool demo;
        bool moves;
        std::int64_t primary;
        std::int64_t secondary;
    };
    // A tick adds two seconds to the total and two to one part: Present feeds primary (100 to
    // 102), On Break feeds secondary (50 to 52). Ledger rows, with demo false, stay as they are
    // even when Present.
    for (const Case c : {Case{"Present", true, true, 102, 50}, Case{"On Break", true, true, 100, 52},
                         Case{"Flagged", true, false, 100, 50}, Case{"Present", false, false, 100, 50},
                         Case{"Late (+3m)", true, false, 100, 50}}) {
        // The parts add up to the total, 100 + 50 = 150, and a tick that moves the row keeps it
        // so: 102 + 50 = 152.
        AnalyticsRow row{.last_seen = "09:00:00", .active_sec = 150, .primary_sec = 100, .secondary_sec = 50,
                         .status = c.status, .demo = c.demo};
        EXPECT_EQ(animate_row(row, "12:34:56"), c.moves) << c.status;
        EXPECT_EQ(row.active_sec, c.moves ? 152 : 150) << c.status;
        EXPECT_EQ(row.primary_sec, c.primary) << c.status;
        EXPECT_EQ(row.secondary_sec, c.secondary) << c.status;
        EXPECT_EQ(row.last_seen, c.moves ? "12:34:56" : "09:00:00") << c.status;
    }
    // Adding two seconds here would overflow a signed integer, which is undefined behaviour, so
    // the total has to stop at the maximum.
    AnalyticsRow full{.active_sec = std::numeric_limits<std::int64_t>::max(), .status = "Present", .demo = true};
    animate_row(full, "12:00:00");
    EXPECT_EQ(full.active_sec, std::numeric_limits<std::int64_t>::max()) << "saturates";
}

TEST(AnalyticsRowsTest, DemonstrationPeopleFollowTheirFixedSchedule)
{
    // A fixed seed gives the same draws on each run.
    QRandomGenerator random(7);
    const auto rows = demonstration_rows("valet", {"Gate"}, random);
    // The loop below indexes eight-entry arrays by row, so a wrong count must end the test here.
    ASSERT_EQ(rows.size(), 8u);
    // First times step by 12 minutes and last times by 22. Row 7 is therefore 08:15 + 84 min =
    // 09:39 and 13:15:45 + 154 min = 15:49:45.
    const char* times[8][2] = {{"08:15:00", "13:15:45"}, {"08:27:00", "13:37:45"}, {"08:39:00", "13:59:45"},
                               {"08:51:00", "14:21:45"}, {"09:03:00", "14:43:45"}, {"09:15:00", "15:05:45"},
                               {"09:27:00", "15:27:45"}, {"09:39:00", "15:49:45"}};
    const char* statuses[8] = {"Present",  "On Break", "Present", "Present",
                               "On Break", "Flagged",  "Present", "On Break"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, "VAL-" + std::to_string(100 + i));
        EXPECT_EQ(rows[i].first_seen, times[i][0]);
        EXPECT_EQ(rows[i].last_seen, times[i][1]);
        EXPECT_EQ(rows[i].status, statuses[i]);
        EXPECT_TRUE(rows[i].demo);
    }
    EXPECT_EQ(rows[6].dept, "Handover Return Bay");
    EXPECT_EQ(rows[7].dept, "Valet Attendants");
    EXPECT_EQ(rows[2].location, "Gate › Zone C");
}

} // namespace
} // namespace qv::test
