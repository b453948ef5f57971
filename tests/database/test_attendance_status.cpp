// The status vocabulary every ledger reader shares.

#include "database/attendance_status.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

struct StatusCase {
    const char* status;
    const char* check_out;
    bool clock_in;
    bool late;
    bool late_arrival;
    bool clocked_out;
    bool on_floor;
};

TEST(AttendanceStatus, EveryStatusTheLedgerHoldsIsClassifiedOnce)
{
    const StatusCase cases[] = {
        // status                     check-out   clock-in late   arrival out    floor
        {"Present", "", true, false, false, false, true},
        {"Present (Excused)", "", true, false, false, false, true},
        {"Late", "", true, true, true, false, true},
        {"Late (+12m)", "", false, true, true, false, true},
        {"Excused Late", "", true, true, false, false, true},
        {"Excused", "", true, false, false, false, true},
        {"On Duty", "", true, false, false, false, true},
        {"On Break", "", true, false, false, false, true},
        {"On Break", "17:02:00", true, false, false, true, false},
        {"Half Day", "12:00:00", true, false, false, true, false},
        {"Left", "", false, false, false, true, false},
        {"Left (OT +45m)", "17:45:00", false, false, false, true, false},
        {"Early Departure", "", false, false, false, true, false},
        {"Early Departure (-20m)", "16:40:00", false, false, false, true, false},
        {"Absent", "", false, false, false, false, false},
        {"Offline", "", false, false, false, false, false},
        {"", "", false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " / out '" + c.check_out + "'");
        EXPECT_EQ(status::is_clock_in_status(c.status), c.clock_in);
        EXPECT_EQ(status::is_late(c.status), c.late);
        EXPECT_EQ(status::is_late_arrival(c.status), c.late_arrival);
        EXPECT_EQ(status::is_clocked_out(c.status, c.check_out), c.clocked_out);
        EXPECT_EQ(status::is_on_floor(c.status, c.check_out), c.on_floor);
    }
}

TEST(AttendanceStatus, MinuteFormsAreTheEngineTexts)
{
    EXPECT_EQ(status::late_by(12), "Late (+12m)");
    EXPECT_EQ(status::early_departure_by(20), "Early Departure (-20m)");
    EXPECT_EQ(status::overtime_by(45), "Left (OT +45m)");
    EXPECT_TRUE(status::is_early_departure(status::early_departure_by(20)));
    EXPECT_TRUE(status::is_kept_by_sightings(status::late_by(3)));
    EXPECT_TRUE(status::is_kept_by_sightings("Present (Excused)"));
    EXPECT_FALSE(status::is_kept_by_sightings("On Break"));
}

} // namespace
} // namespace qv::test
