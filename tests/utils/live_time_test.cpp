#include "utils/clock.h"
#include "utils/live_time.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// "Now" is Wednesday 2026-03-04 12:30:15.
class LiveActiveSeconds : public testing::Test {
protected:
    std::shared_ptr<qv::ManualClock> clock =
        std::make_shared<qv::ManualClock>(QDateTime(QDate(2026, 3, 4), QTime(12, 30, 15)));
    qv::ScopedClock scoped{clock};
};

TEST_F(LiveActiveSeconds, FollowsTheRuleForEachKindOfRow)
{
    const struct {
        const char* name;
        const char* first_seen;
        const char* check_out;
        std::int64_t base;
        const char* target_date;
        std::int64_t expected;
    } cases[] = {
        {"clocked out: check-out minus check-in", "09:00:00", "17:00:00", 100, "", 28800},
        {"clocked out: never below the accumulated base", "09:00:00", "17:00:00", 30000, "", 30000},
        {"clocked out on a past day: same rule", "09:00:00", "17:00:00", 0, "2026-03-01", 28800},
        {"check-out before check-in counts as 0", "17:00:00", "09:00:00", 40, "", 40},
        {"today, still in: now minus check-in", "09:00:00", "", 100, "", 12615},
        {"today given explicitly", "09:00:00", "", 100, "2026-03-04", 12615},
        {"today, base above elapsed", "09:00:00", "", 20000, "", 20000},
        {"check-out placeholder means still in", "09:00:00", "—", 0, "", 12615},
        {"dash placeholder means still in", "09:00:00", "-", 0, "", 12615},
        {"em dash prefix means still in", "09:00:00", "— auto", 0, "", 12615},
        {"past day without check-out: its base", "09:00:00", "", 5400, "2026-03-03", 5400},
        {"future clock-in today: 0, not negative", "13:00:00", "", 0, "", 0},
        {"no clock-in: the base", "", "17:00:00", 700, "", 700},
        {"clock-in placeholder: the base", "—", "", 700, "", 700},
        {"clock-in dash: the base", "-", "", 700, "", 700},
        {"negative base never shows below 0", "", "", -50, "", 0},
        {"unparseable clock-in: the base", "nine o'clock", "", 300, "", 300},
        {"unparseable check-out: the base", "09:00:00", "soon", 300, "", 300},
        {"unparseable with a negative base: 0", "xx", "", -1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::calculate_live_active_seconds(c.first_seen, c.check_out, c.base, c.target_date), c.expected);
    }
}

TEST_F(LiveActiveSeconds, GrowsWithTheClockUntilClockOut)
{
    EXPECT_EQ(qv::calculate_live_active_seconds("12:00:00"), 1815);
    clock->advance_seconds(60);
    EXPECT_EQ(qv::calculate_live_active_seconds("12:00:00"), 1875);
    clock->advance_ms(999); // partial seconds are dropped
    EXPECT_EQ(qv::calculate_live_active_seconds("12:00:00"), 1875);
}

} // namespace
