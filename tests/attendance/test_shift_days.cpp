// Rows by shift day: several shifts, a night shift across midnight, a weekly
// roster, sightings outside every window, and the nights the clocks change.

#include "attendance/shift_rules.h"
#include "database/shift_rows.h"
#include "support/attendance_fixture.h"
#include "support/scoped_time_zone.h"

#include <vector>

namespace qv::test {
namespace {

// Plays scripted days of sightings and clock-outs against people on a day, early, night or
// rostered shift and checks which date each attendance row and outbox event is filed under. The
// fixture creates the shifts, person() assigns one, and the main test walks a table of steps and
// expected rows. Each case gets a new person, so cases share the database without sharing rows,
// and the clock may jump back between them. Two further tests cover nights on which the clocks
// change and the question whether someone has already clocked out of the shift day.
enum class Who { Day, Early, Night, Rostered };
enum class Act { Sighting, ClockOut };

// The day is the calendar day on the wall clock, which for a night shift can be one later than the
// date of the row it ends up in.
struct Step {
    const char* day;
    const char* time;
    Act act = Act::Sighting;
};

// One row as it stands after the last step. An empty check_out means the row is still open, and
// then no clock-out event may exist either.
struct ExpectedRow {
    const char* date;
    const char* arrival; // the clock-in event's status
    const char* status;  // the row's status at the end
    const char* first_seen;
    const char* check_out;
    // Elapsed time between arrival and departure: 21:55 to 06:05 is 8 h 10 m, or 29,400 seconds. A
    // row with a single sighting is expected to hold 1, not 0.
    std::int64_t total_active_seconds;
    bool outside_shift = false;
};

struct ShiftCase {
    const char* name;
    Who who;
    std::vector<Step> steps;
    std::vector<ExpectedRow> rows;
};

// The day shift is saved as the schedule that people without an assignment fall under; the other
// two are added beside it and their ids kept for person().
class ShiftDayTest : public AttendanceTest {
protected:
    ShiftDayTest()
    {
        db_->save_shift_schedule("Day Shift", "09:00", "18:00", 15, 4.0, 8.0);
        early_ = add_shift(db_.db(), {"Early Shift", "06:00", "14:00", 10, 4.0, 8.0});
        night_ = add_shift(db_.db(), {"Night Shift", "22:00", "06:00", 5, 4.0, 8.0});
    }

    // Who::Day gets no assignment at all and so tests the fallback to the default shift. The
    // number only keeps codes and names unique within a test.
    std::int64_t person(Who who, int number)
    {
        const auto id = add_person("S" + std::to_string(number), "Shift Worker " + std::to_string(number));
        if (who == Who::Early)
            set_employee_shift(db_.db(), id, early_);
        if (who == Who::Night)
            set_employee_shift(db_.db(), id, night_);
        // The roster's entries run from Monday to Sunday, and an empty entry is a day off.
        if (who == Who::Rostered) // Monday night, Tuesday early, Wednesday off, the rest on the default shift
            set_employee_roster(db_.db(), id,
                                WeeklyRoster{night_, early_, std::nullopt, kDefaultShiftId, kDefaultShiftId,
                                             kDefaultShiftId, kDefaultShiftId});
        return id;
    }

    // Joins the field over all matching events, so a duplicate event shows up as two values with a
    // bar between them and fails the comparison. With no matching event the result is compared
    // with an empty check_out. The arguments go straight into the SQL text, so pass only plain
    // constants.
    std::string event_field(std::int64_t id, const char* type, const std::string& date, const char* field)
    {
        return db_.scalar("SELECT group_concat(json_extract(payload, '$." + std::string(field) +
                          "'), '|') FROM cloud_sync_queue WHERE event_type = '" + type +
                          "' AND json_extract(payload, '$.employee_id') = " + std::to_string(id) +
                          " AND json_extract(payload, '$.date') = '" + date + "'");
    }

    std::int64_t early_ = 0;
    std::int64_t night_ = 0;
};

// Lateness counts from the start of the shift, not from the end of the grace period: 09:40 against
// 09:00 with 15 minutes of grace is +40m, while 09:15:30 still passes as Present. For the night
// shift the start can lie on the day before, so 00:10 on the 8th against 22:00 on the 7th is
// +130m. Short work outranks early leaving: 3 h 50 m gives Half Day, whereas 6 h ending at 04:00
// gives Early Departure (-120m).
TEST_F(ShiftDayTest, RowsFollowTheShiftDayOfEachPersonsShift)
{
    // 2026-12-07 is a Monday.
    const ShiftCase cases[] = {
        {"day: early arrival, normal departure",
         Who::Day,
         {{"2026-12-07", "08:40:00"}, {"2026-12-07", "18:05:00", Act::ClockOut}},
         {{"2026-12-07", "Present", "Left", "08:40:00", "18:05:00", 9 * 3600 + 25 * 60}}},
        {"day: within grace, overtime",
         Who::Day,
         {{"2026-12-07", "09:15:30"}, {"2026-12-07", "19:00:00", Act::ClockOut}},
         {{"2026-12-07", "Present", "Left (OT +60m)", "09:15:30", "19:00:00", 9 * 3600 + 44 * 60 + 30}}},
        {"day: late, early departure",
         Who::Day,
         {{"2026-12-07", "09:40:00"}, {"2026-12-07", "17:00:00", Act::ClockOut}},
         {{"2026-12-07", "Late (+40m)", "Early Departure (-60m)", "09:40:00", "17:00:00", 7 * 3600 + 20 * 60}}},
        {"day: gone before half a day",
         Who::Day,
         {{"2026-12-07", "09:00:00"}, {"2026-12-07", "12:00:00", Act::ClockOut}},
         {{"2026-12-07", "Present", "Half Day", "09:00:00", "12:00:00", 3 * 3600}}},
        {"early: on time at the start, the office's start means nothing",
         Who::Early,
         {{"2026-12-07", "06:00:00"}, {"2026-12-07", "14:10:00", Act::ClockOut}},
         {{"2026-12-07", "Present", "Left", "06:00:00", "14:10:00", 8 * 3600 + 10 * 60}}},
        {"early: late",
         Who::Early,
         {{"2026-12-07", "06:25:00"}, {"2026-12-07", "14:00:00", Act::ClockOut}},
         {{"2026-12-07", "Late (+25m)", "Left", "06:25:00", "14:00:00", 7 * 3600 + 35 * 60}}},
        {"night: 21:55 to 06:05 across midnight is one row of the first day",
         Who::Night,
         {{"2026-12-07", "21:55:00"}, {"2026-12-08", "00:30:00"}, {"2026-12-08", "06:05:00", Act::ClockOut}},
         {{"2026-12-07", "Present", "Left", "21:55:00", "06:05:00", 8 * 3600 + 10 * 60}}},
        {"night: late arrival, overtime the next morning",
         Who::Night,
         {{"2026-12-07", "22:20:00"}, {"2026-12-08", "07:00:00", Act::ClockOut}},
         {{"2026-12-07", "Late (+20m)", "Left (OT +60m)", "22:20:00", "07:00:00", 8 * 3600 + 40 * 60}}},
        {"night: arrival after midnight still belongs to the shift that started the evening before",
         Who::Night,
         {{"2026-12-08", "00:10:00"}, {"2026-12-08", "04:00:00", Act::ClockOut}},
         {{"2026-12-07", "Late (+130m)", "Half Day", "00:10:00", "04:00:00", 3 * 3600 + 50 * 60}}},
        {"night: early departure",
         Who::Night,
         {{"2026-12-07", "22:00:00"}, {"2026-12-08", "04:00:00", Act::ClockOut}},
         {{"2026-12-07", "Present", "Early Departure (-120m)", "22:00:00", "04:00:00", 6 * 3600}}},
        {"roster: Monday night, then Tuesday's early shift after it ends, Wednesday off",
         Who::Rostered,
         {{"2026-12-07", "21:58:00"},
          {"2026-12-08", "06:02:00", Act::ClockOut}, // still on Monday's night: the open row keeps the person
          {"2026-12-08", "06:30:00"},
          {"2026-12-08", "14:00:00", Act::ClockOut},
          {"2026-12-09", "10:00:00"}},
         {{"2026-12-07", "Present", "Left", "21:58:00", "06:02:00", 8 * 3600 + 4 * 60},
          {"2026-12-08", "Late (+30m)", "Left", "06:30:00", "14:00:00", 7 * 3600 + 30 * 60},
          {"2026-12-09", "Late (+60m)", "Late (+60m)", "10:00:00", "", 1, true}}},
        {"a sighting outside every window keeps a calendar row, marked",
         Who::Day,
         {{"2026-12-08", "02:00:00"}},
         {{"2026-12-08", "Present", "Present", "02:00:00", "", 1, true}}},
    };
    int number = 0;
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = person(c.who, ++number);
        for (const Step& step : c.steps) {
            at(step.day, step.time);
            // The result is ignored on purpose, as a later sighting of someone already in returns
            // false without being an error.
            if (step.act == Act::Sighting)
                ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt);
            else
                EXPECT_TRUE(ledger_.clock_out(id, now()).first);
        }
        // Checked before the rows themselves, so an extra row, such as one for the morning after a
        // night shift, fails even though the loop below would never look at it.
        EXPECT_EQ(count("SELECT COUNT(*) FROM attendance WHERE employee_id = " + std::to_string(id)),
                  static_cast<int>(c.rows.size()));
        for (const ExpectedRow& expected : c.rows) {
            SCOPED_TRACE(expected.date);
            const auto row = row_of(id, expected.date);
            EXPECT_EQ(row.status, expected.status);
            EXPECT_EQ(row.first_seen, expected.first_seen);
            EXPECT_EQ(row.check_out, expected.check_out);
            EXPECT_EQ(row.total_active_seconds, expected.total_active_seconds);
            // Being outside the shift is a mark of its own, apart from the status: on the rostered
            // Wednesday off, 10:00 is still called Late (+60m), counted from 09:00, and the row is
            // marked as well.
            EXPECT_EQ(row_outside_shift(db_.db(), *row.id), expected.outside_shift);
            // One clock-in and at most one clock-out, both dated by the shift day.
            EXPECT_EQ(event_field(id, "clock_in", expected.date, "status"), expected.arrival);
            EXPECT_EQ(event_field(id, "clock_out", expected.date, "check_out"), expected.check_out);
        }
    }
}

TEST_F(ShiftDayTest, NightsTheClocksChangeCountTheHoursThatPassed)
{
    // Set before any of the test's times, because the wall clock readings below only differ from
    // the elapsed hours in a zone that changes its clocks on these nights.
    const ScopedTimeZone london("Europe/London");
    struct Case {
        const char* name;
        const char* evening;
        const char* morning;
        std::int64_t worked;
    } cases[] = {
        {"the clocks go back: nine hours", "2026-10-24", "2026-10-25", 9 * 3600},
        {"the clocks go forward: seven hours", "2027-03-27", "2027-03-28", 7 * 3600},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = person(Who::Night, ++number);
        at(c.evening, "22:00:00");
        ASSERT_TRUE(ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt));
        // Both changes are over by 03:30, so the time is added up in two parts, one that spans the
        // change and one that follows it.
        at(c.morning, "03:30:00");
        ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt);
        at(c.morning, "06:00:00");
        ASSERT_TRUE(ledger_.clock_out(id, now()).first);

        const auto row = row_of(id, c.evening);
        // From 22:00 to 06:00 the wall clock shows eight hours; the repeated hour makes it nine
        // and the skipped hour seven.
        EXPECT_EQ(row.total_active_seconds, c.worked);
        EXPECT_EQ(row.first_seen, "22:00:00"); // the wall clock as read
        EXPECT_EQ(row.check_out, "06:00:00");
        // The status goes by the wall clock: 06:00 is the end of the shift, so the longer night is
        // no overtime and the shorter one no early departure.
        EXPECT_EQ(row.status, "Left");
        EXPECT_EQ(count("SELECT COUNT(*) FROM attendance WHERE employee_id = " + std::to_string(id)), 1);
    }
}

TEST_F(ShiftDayTest, TheGazeCheckAsksAboutTheRowOfTheShiftDay)
{
    const auto id = person(Who::Night, 1);
    at("2026-12-07", "21:58:00");
    ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt);
    at("2026-12-08", "06:05:00");
    // The same moment is asked about before and after the clock-out, so only the clock-out can
    // account for the change of answer.
    EXPECT_FALSE(ledger_.is_clocked_out_at(id, now()));
    ledger_.clock_out(id, now());
    EXPECT_TRUE(ledger_.is_clocked_out_at(id, now()));
    EXPECT_FALSE(ledger_.is_clocked_out_on(id, QDate(2026, 12, 8))); // the calendar day has no row
    // The shift day holds after the clock-out too: 06:05 on the 8th still belongs to the night
    // that began on the 7th.
    EXPECT_EQ(ledger_.shift_day(id, now()).day, QDate(2026, 12, 7));
}

} // namespace
} // namespace qv::test
