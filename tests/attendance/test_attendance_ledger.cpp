// Ledger queries, the day reset and the monthly metrics.

#include "attendance/monthly_metrics.h"
#include "support/attendance_fixture.h"

namespace qv::test {
namespace {

// Checks what is read back from attendance data: the day's list, the day reset, the monthly
// figures and the outbox. Rows come from the ledger where the path of a sighting matters, and from
// put_row where a test needs exact times, statuses and seconds. The clock set with at() decides
// which day is today, and so which rows a reset removes and which weekdays can count as absent.
// The last test makes the outbox fail, to show that a clock event and its attendance change stand
// or fall together.
TEST_F(AttendanceTest, DayRecordsJoinTheEmployeeAndAreNewestFirst)
{
    const auto ada = add_person("E1", "Ada", "");
    // The quotes and the SQL in this name must come back unchanged, as plain data.
    const auto bob = add_person("E2", "Bob \"The Builder\"; DROP TABLE employees;--");
    const auto gone = add_person("E3", "Gone");
    // The arrivals are five minutes apart, so newest first has one right answer: Bob at 09:05,
    // then Ada at 09:00.
    at("2026-12-02", "09:00:00");
    ledger_.record_sighting(ada, "CAM 01", "Desk", "workstation");
    at("2026-12-02", "09:05:00");
    ledger_.record_sighting(bob, "CAM 01", std::nullopt, std::nullopt);
    at("2026-12-02", "09:06:00");
    ledger_.record_sighting(gone, "CAM 01", std::nullopt, std::nullopt);
    // Deletes only the employee, straight in the table, after the attendance row has been written.
    Statement(db_->get_connection(), "DELETE FROM employees WHERE id = ?").bind_all(gone).run();

    const auto records = db_->get_attendance_records("2026-12-02");
    ASSERT_EQ(records.size(), 2u); // the deleted employee's row is skipped
    EXPECT_EQ(records[0].employee_name, "Bob \"The Builder\"; DROP TABLE employees;--");
    EXPECT_EQ(records[1].employee_name, "Ada");
    EXPECT_EQ(records[1].employee_code, "E1");
    EXPECT_EQ(records[1].department, "Engineering");
    EXPECT_EQ(records[1].role, "");
    EXPECT_EQ(records[1].check_out, "");
    EXPECT_EQ(records[1].alteration_reason, "");
    EXPECT_TRUE(db_->get_attendance_records("2026-12-01").empty());
    EXPECT_EQ(db_->get_attendance_records().size(), 2u); // today by the clock
}

TEST_F(AttendanceTest, ResetDeletesTheDayAndTheNextSightingClocksInAfresh)
{
    const auto a = add_person("E1", "A");
    const auto b = add_person("E2", "B");
    // A row on the day before, which the reset must leave in place.
    at("2026-12-01", "09:00:00");
    ledger_.record_sighting(a, "CAM 01", std::nullopt, std::nullopt);
    at("2026-12-02", "09:00:00");
    ledger_.record_sighting(a, "CAM 01", std::nullopt, std::nullopt);
    ledger_.record_sighting(b, "CAM 01", std::nullopt, std::nullopt);
    Statement(db_->get_connection(),
              "INSERT INTO tracking_events (timestamp, camera_id, event_type) VALUES "
              "('2026-12-02 09:00:00', 1, 'seen'), ('2026-12-01 09:00:00', 1, 'seen')")
        .run();

    // The 2 are the attendance rows of a and b; the tracking event deleted along with them is not
    // counted.
    EXPECT_EQ(db_->reset_today_attendance(), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracking_events"), 1);
    // Nothing is left for today, so a second reset reports 0 and does not fail.
    EXPECT_EQ(db_->reset_today_attendance(), 0);

    at("2026-12-02", "10:00:00");
    // True again, although a had already clocked in today: the ledger goes by the stored row, and
    // that row is gone.
    EXPECT_TRUE(ledger_.record_sighting(a, "CAM 01", std::nullopt, std::nullopt));
    EXPECT_EQ(row_of(a, "2026-12-02").first_seen, "10:00:00");
    // Three clock-ins before the reset and one after it. The reset does not take back events
    // already queued.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_queue WHERE event_type = 'clock_in'"), 4);
}

// Writes one attendance row directly, as an administrator change would.
void put_row(TestDatabase& db, std::int64_t employee, const std::string& day, const std::string& first_seen,
             const std::string& check_out, const std::string& status, int active, int desk)
{
    // Goes round the ledger, so no outbox event is queued and no rule touches the values.
    // first_seen is bound twice, since it serves as last_seen too, and status is bound last
    // although it comes before the seconds in the parameter list.
    Statement(db->get_connection(),
              "INSERT INTO attendance (employee_id, date, first_seen, last_seen, check_out, total_active_seconds, "
              "workstation_seconds, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all(employee, day, first_seen, first_seen, check_out, active, desk, status)
        .run();
}

TEST_F(AttendanceTest, MonthlyMetricsOnAWednesdayTheThird)
{
    // December 2025: the 1st is a Monday, the 3rd a Wednesday.
    const auto id = add_person("E1", "Monthly");
    // Today bounds the count of absences: only the 1st, 2nd and 3rd can matter, not the weekdays
    // still to come.
    at("2025-12-03", "12:00:00");
    put_row(db_, id, "2025-12-01", "09:00:00", "17:00:00", "Present", 8 * 3600, 6 * 3600);
    put_row(db_, id, "2025-12-02", "09:40:00", "16:30:00", "Late (+40m)", 5400, 1800);
    put_row(db_, id, "2025-11-28", "09:00:00", "", "Present", 100, 0); // another month

    const auto metrics = monthly_metrics(db_.db(), id, 2025, 12);
    // Three weekdays so far less the two with a row leave one absence.
    EXPECT_EQ(metrics.days_present, 2);
    EXPECT_EQ(metrics.absent_count, 1); // today, the 3rd
    EXPECT_EQ(metrics.late_count, 1);   // 09:40 is after the 09:15 cut-off
    EXPECT_EQ(metrics.early_clockout_count, 1); // 16:30 is before 17:00
    // 28800 + 5400 = 34200 seconds, or 9.5 hours; at the desk 21600 + 1800 = 23400 seconds, or 6.5
    // hours.
    EXPECT_DOUBLE_EQ(metrics.total_active_hours, 9.5);
    EXPECT_DOUBLE_EQ(metrics.total_desk_hours, 6.5);
    EXPECT_EQ(metrics.max_acceptable_lates, 4);
    EXPECT_FALSE(metrics.is_late_threshold_exceeded);
    // The row of 28 November is left out, both here and in the sums above.
    ASSERT_EQ(metrics.records.size(), 2u);
    EXPECT_EQ(metrics.records[0].date, "2025-12-01");
}

TEST_F(AttendanceTest, MonthlyMetricsCountStatusesSettingsAndPastAndFutureMonths)
{
    const auto id = add_person("E1", "Metrics");
    // With the clock in December the whole of November is past, so all its weekdays count.
    at("2026-12-16", "12:00:00");
    // November 2026 has 21 weekdays.
    put_row(db_, id, "2026-11-02", "09:00:00", "", "Late", 3600, 0);              // "Late" by status
    put_row(db_, id, "2026-11-03", "09:16:00", "", "Present", 3600, 0);           // late by time
    put_row(db_, id, "2026-11-04", "09:15:00", "", "Present", 3600, 0);           // at the cut-off: not late
    // 17:00 is not before the shift end, so only the status can make this an early departure.
    put_row(db_, id, "2026-11-05", "09:00:00", "17:00:00", "Early Departure", 0, 0);
    put_row(db_, id, "2026-11-06", "", "", "Absent", 0, 0);                       // counts as a day present
    put_row(db_, id, "2026-11-07", "09:00:00", "", "Present", 0, 0);              // a Saturday
    db_->set_setting("max_acceptable_lates", "1");

    auto metrics = monthly_metrics(db_.db(), id, 2026, 11);
    // Every row counts as a day present, the Saturday and the "Absent" one included.
    EXPECT_EQ(metrics.days_present, 6);
    // The 2nd by its status and the 3rd by its time, 09:16. The empty first_seen on the 6th is not
    // taken as late.
    EXPECT_EQ(metrics.late_count, 2);
    EXPECT_EQ(metrics.early_clockout_count, 1);
    // Five of the six rows fall on weekdays. The Saturday row must not cancel an absence, so the
    // result is 16, not 15.
    EXPECT_EQ(metrics.absent_count, 21 - 5);
    EXPECT_DOUBLE_EQ(metrics.total_active_hours, 3.0);
    EXPECT_EQ(metrics.max_acceptable_lates, 1);
    // Two late arrivals against one allowed.
    EXPECT_TRUE(metrics.is_late_threshold_exceeded);

    // Text that is not a number falls back to 4 and does not fail the whole report.
    db_->set_setting("max_acceptable_lates", "four");
    db_->set_setting("shift_start_time", "??");
    metrics = monthly_metrics(db_.db(), id, 2026, 11);
    EXPECT_EQ(metrics.max_acceptable_lates, 4);
    EXPECT_EQ(metrics.late_count, 2); // an unreadable shift start keeps the 09:15 cut-off

    // January 2027 is still ahead of the clock, so nobody can have been absent in it.
    EXPECT_EQ(monthly_metrics(db_.db(), id, 2027, 1).absent_count, 0);
    // A month outside the calendar is refused with an exception, not answered with empty figures.
    EXPECT_THROW(monthly_metrics(db_.db(), id, 2026, 13), std::invalid_argument);
}

TEST_F(AttendanceTest, MonthlyMetricsCountTheEnginesLateAndEarlyFormsWhateverTheCutOff)
{
    const auto id = add_person("E1", "Late Shift");
    at("2026-12-16", "12:00:00");
    // A shift moved to 10:00 since: the engine's late arrival at 10:20 is
    // before the cut-off the schedule now names (09:00 + 14 h grace = 23:00),
    // its status says it all.
    db_->set_setting("shift_grace_period_mins", "840");
    // With the shift ending at 12:00, leaving at 17:40 is not early by time, so the early
    // departure below can count only through its status.
    db_->set_setting("shift_end_time", "12:00");
    put_row(db_, id, "2026-11-02", "10:20:00", "", "Late (+20m)", 3600, 0);
    put_row(db_, id, "2026-11-03", "09:00:00", "", "Excused Late", 3600, 0); // excused: not counted
    put_row(db_, id, "2026-11-04", "09:00:00", "17:40:00", "Early Departure (-20m)", 3600, 0);
    const auto metrics = monthly_metrics(db_.db(), id, 2026, 11);
    // Two statuses contain the word "Late", but only the one that starts with it counts.
    EXPECT_EQ(metrics.late_count, 1);
    EXPECT_EQ(metrics.early_clockout_count, 1);
}

TEST_F(AttendanceTest, ActiveHoursRoundToOneDecimal)
{
    const auto id = add_person("E1", "Rounding");
    at("2026-12-16", "12:00:00");
    put_row(db_, id, "2026-12-01", "09:00:00", "", "Present", 3 * 3600 + 1000, 0); // 3.277 h
    put_row(db_, id, "2026-12-02", "09:00:00", "", "Present", 180, 0);             // 0.05 h
    // 11800 + 180 = 11980 seconds are 3.328 hours, shown as 3.3. Rounding happens once, on the
    // sum: rounding each row first could give 3.3 + 0.1 = 3.4.
    EXPECT_DOUBLE_EQ(monthly_metrics(db_.db(), id, 2026, 12).total_active_hours, 3.3);
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

// An outbox insert that fails (here a temporary trigger on this thread's
// connection) rolls the whole clock-in or clock-out back: no attendance
// change without its event. Once the outbox works again the next call
// records both.
TEST_F(AttendanceTest, AFailedOutboxInsertRollsTheClockEventBack)
{
    struct Case {
        const char* name;
        bool clock_in_first;  // the person is on the floor before the failing call
        bool check_out;       // the failing call is a clock-out (else a sighting)
        const char* event_type;
    };
    // The three ways a clock event meets the attendance table: a new row from a sighting, a change
    // to an existing row, and a new row from a clock-out.
    const Case cases[] = {
        {"clock-in", false, false, "clock_in"},
        {"clock-out of a present person", true, true, "clock_out"},
        {"clock-out without a clock-in", false, true, "clock_out"},
    };
    int person = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a person without a row today, as the cases share one database.
        const auto id = add_person("F" + std::to_string(++person), "Failing Outbox");
        at("2026-12-02", "09:00:00");
        if (c.clock_in_first) {
            // Must come before the trigger is created, because this clock-in queues an event of
            // its own.
            ASSERT_TRUE(ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt));
        }
        const std::string day_row = "SELECT COUNT(*) FROM attendance WHERE employee_id = " + std::to_string(id);
        const std::string left = day_row + " AND check_out != ''";
        // 1 for the person already on the floor and 0 in the other two cases, so the check after
        // the failure compares with this count.
        const int rows_before = count(day_row);
        const int events_before = count("SELECT COUNT(*) FROM cloud_sync_queue");

        // ABORT undoes only the failing insert and leaves the transaction open. Anything written
        // earlier in that transaction disappears only if the ledger rolls it back, which is what
        // the counts below check.
        exec_sql(db_->get_connection(), "CREATE TEMP TRIGGER outbox_down BEFORE INSERT ON cloud_sync_queue "
                                        "BEGIN SELECT RAISE(ABORT, 'outbox unavailable'); END");
        at("2026-12-02", "17:05:00");
        if (c.check_out)
            EXPECT_THROW(ledger_.clock_out(id, now()), DatabaseError);
        else
            EXPECT_THROW(ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt), DatabaseError);
        EXPECT_EQ(count(day_row), rows_before);
        // Tells a row that was left alone from one that was already closed; the row count alone
        // would be the same for both.
        EXPECT_EQ(count(left), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_queue"), events_before);

        // Must be dropped before the next case, whose own clock-in would fail and whose CREATE
        // would meet an existing name.
        exec_sql(db_->get_connection(), "DROP TRIGGER outbox_down");
        at("2026-12-02", "17:05:01");
        if (c.check_out)
            EXPECT_TRUE(ledger_.clock_out(id, now()).first);
        else
            EXPECT_TRUE(ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt));
        EXPECT_EQ(count(day_row), 1);
        // The queue still holds events from earlier cases, so the count is narrowed to this event
        // type and this employee.
        EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_queue WHERE event_type = '" + std::string(c.event_type) +
                        "' AND json_extract(payload, '$.employee_id') = " + std::to_string(id)),
                  1);
    }
}

} // namespace
} // namespace qv::test
