// Arrival and departure classification, kept statuses and time accounting.

#include "attendance/shift_rules.h"
#include "database/event_time.h"
#include "support/attendance_fixture.h"

namespace qv::test {
namespace {

// Pins down how the ledger turns sightings and clock-outs into a day's status and seconds. Most
// tests set the clock with at(), call the ledger and read the stored row back with row_of. The
// first sighting of a day creates the row and judges the arrival; later ones add time and may
// switch between Present and On Break; a clock-out judges the departure and closes the row. The
// schedule is read from text settings, so unreadable values and their fallbacks are tested too.
// Exact boundary times matter here: many cases sit one second either side of a limit.
constexpr const char* kDay = "2026-12-02";

// Schedule values are text because settings are stored as text, which also lets a case hold
// something unreadable.
struct ArrivalCase {
    const char* shift_start;
    const char* grace;
    const char* arrival;
    const char* status;
};

TEST_F(AttendanceTest, FirstSightingClassifiesTheArrival)
{
    // Seconds are dropped before comparing: 09:15:59 counts as 09:15 and is within the grace
    // period, 09:16:00 is not. Lateness is counted from the shift start, not from the end of the
    // grace period, so 09:16 gives +16m and not +1m. Likewise 08:30 to 13:00:10 is 270 minutes.
    const ArrivalCase cases[] = {
        {"09:00", "15", "09:15:30", "Present"},
        {"09:00", "15", "09:15:59", "Present"},
        {"09:00", "15", "09:16:00", "Late (+16m)"},
        {"09:00", "15", "09:40:00", "Late (+40m)"},
        {"09:00", "15", "07:05:00", "Present"},
        {"09:00", "0", "09:00:59", "Present"},
        {"09:00", "0", "09:01:00", "Late (+1m)"},
        {"08:30", "5", "13:00:10", "Late (+270m)"},
        {"not a time", "15", "11:00:00", "Present"}, // unreadable shift start: on time
        {"09:00", "abc", "09:10:00", "Present"},      // unreadable grace keeps the default 15
    };
    int code = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shift_start) + " +" + c.grace + " at " + c.arrival);
        // Changed between cases on the same ledger, so each sighting must go by the settings as
        // they stand at that moment.
        db_->set_setting("shift_start_time", c.shift_start);
        db_->set_setting("shift_grace_period_mins", c.grace);
        ++code;
        // A new person for each case: all arrive on the same day, and only a person's first
        // sighting is judged as an arrival.
        const auto id = add_person("E" + std::to_string(code), "Person " + std::to_string(code));
        at(kDay, c.arrival);
        EXPECT_TRUE(ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt));
        const auto row = row_of(id, kDay);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.first_seen, c.arrival);
        EXPECT_EQ(row.last_seen, c.arrival);
        // A first sighting has no elapsed time yet and counts as one second.
        EXPECT_EQ(row.total_active_seconds, 1);
        // No zone was given, so the row gets this name.
        EXPECT_EQ(row.current_zone, "General");
    }
}

TEST_F(AttendanceTest, ArrivalStatusReportsLateMinutesAndLabel)
{
    // A time without seconds is accepted as well. The default schedule applies here: 09:00 with 15
    // minutes of grace.
    const auto late = classify_arrival(db_->get_shift_schedule(), "09:40");
    EXPECT_EQ(late.status, "Late (+40m)");
    EXPECT_EQ(late.late_minutes, 40);
    EXPECT_EQ(late.compliance_label, "Late (+40m)");
    const auto on_time = classify_arrival(db_->get_shift_schedule(), "09:15:59");
    EXPECT_EQ(on_time.status, "Present");
    // For someone on time the label and the status differ; for a late arrival both carry the same
    // text.
    EXPECT_EQ(on_time.compliance_label, "On Time");
    // An impossible time is treated like an unreadable shift start: nobody is marked late because
    // of it.
    EXPECT_EQ(classify_arrival(db_->get_shift_schedule(), "25:99").status, "Present");
}

TEST_F(AttendanceTest, LaterSightingsMoveBetweenPresentAndOnBreakButKeepLateAndExcused)
{
    const auto on_time = add_person("E1", "On Time");
    const auto late = add_person("E2", "Late Comer");
    at(kDay, "09:00:00");
    ledger_.record_sighting(on_time, "CAM 01", "Desk", "workstation");
    at(kDay, "09:40:00");
    ledger_.record_sighting(late, "CAM 01", "Desk", "workstation");

    at(kDay, "10:00:00");
    // False means that no clock-in took place, not that the sighting was ignored; the row's zone,
    // camera and status still change.
    EXPECT_FALSE(ledger_.record_sighting(on_time, "CAM 03", "Lounge", "break_room"));
    EXPECT_FALSE(ledger_.record_sighting(late, "CAM 03", "Lounge", "break_room"));
    EXPECT_EQ(row_of(on_time, kDay).status, "On Break");
    // The break room moves only the zone of a late arrival. Overwriting the status would lose the
    // 40 minutes for good.
    EXPECT_EQ(row_of(late, kDay).status, "Late (+40m)");
    EXPECT_EQ(row_of(on_time, kDay).current_zone, "Lounge");
    EXPECT_EQ(row_of(on_time, kDay).current_camera, "CAM 03");

    at(kDay, "10:00:01");
    // A sighting without a zone is enough to end the break.
    ledger_.record_sighting(on_time, "CAM 02", std::nullopt, std::nullopt);
    EXPECT_EQ(row_of(on_time, kDay).status, "Present");
    EXPECT_EQ(row_of(on_time, kDay).current_zone, "General");

    for (const char* kept : {"Present (Excused)", "Excused", "Excused Late", "Late"}) {
        SCOPED_TRACE(kept);
        // Set straight in the table, so that the same row can be tried with each status.
        Statement(db_->get_connection(), "UPDATE attendance SET status = ? WHERE employee_id = ?")
            .bind_all(kept, on_time)
            .run();
        // A break room sighting is the one that would turn "Present" into "On Break", so it shows
        // whether a status is protected.
        ledger_.record_sighting(on_time, "CAM 03", "Lounge", "break_room");
        EXPECT_EQ(row_of(on_time, kDay).status, kept);
    }
}

TEST_F(AttendanceTest, ActiveTimeFollowsTheWallClockAndZonesAddTheirSeconds)
{
    const auto id = add_person("E1", "Counter");
    at(kDay, "09:00:00");
    ledger_.record_sighting(id, "CAM 01", "Desk", "workstation");
    at(kDay, "09:00:01");
    ledger_.record_sighting(id, "CAM 01", "Desk", "workstation");
    at(kDay, "09:00:02");
    // The last argument is the number of seconds this sighting adds; without it a sighting adds
    // one.
    ledger_.record_sighting(id, "CAM 03", "Lounge", "break_room", 2);
    at(kDay, "09:00:03");
    ledger_.record_sighting(id, "CAM 04", "Gate", "entry_exit");
    auto row = row_of(id, kDay);
    EXPECT_EQ(row.workstation_seconds, 2);
    EXPECT_EQ(row.breakroom_seconds, 2);
    // The total is the larger of two figures. The sightings add 1 + 1 + 2 + 1 = 5 seconds, while
    // the clock has moved only 3. The second at the gate goes into the total but into neither zone
    // counter.
    EXPECT_EQ(row.total_active_seconds, 5); // more seconds accumulated than elapsed: the sum wins

    at(kDay, "10:00:00"); // an hour later the wall clock wins
    ledger_.record_sighting(id, "CAM 01", "Desk", "workstation");
    row = row_of(id, kDay);
    // Now 3600 seconds have passed since the first sighting, against 5 + 1 = 6 added up.
    EXPECT_EQ(row.total_active_seconds, 3600);
    // Zone counters do not follow the clock: the hour between sightings adds nothing, only the new
    // sighting's one second does.
    EXPECT_EQ(row.workstation_seconds, 3);
    EXPECT_EQ(row.last_seen, "10:00:00");
}

struct DepartureCase {
    const char* clock_out;
    const char* status;
    std::int64_t total;
};

// The minutes again ignore seconds: 16:45:00 is 15 minutes early and still "Left", while 16:44:59
// counts as 16:44, so 16 minutes early. Overtime is named from 30 minutes on, so 17:29:59 does not
// get it. The half day is checked on time worked: 3 hours at 12:00 are too few, but exactly 4
// hours at 13:00 are enough and the departure is merely early.
TEST_F(AttendanceTest, ClockOutClassifiesTheDeparture)
{
    // Clock-in at 09:00:00, shift end 17:00, half day below 4 hours.
    const DepartureCase cases[] = {
        {"17:05:00", "Left", 8 * 3600 + 300},
        {"16:50:00", "Left", 7 * 3600 + 50 * 60},
        {"16:45:00", "Left", 7 * 3600 + 45 * 60},
        {"16:44:59", "Early Departure (-16m)", 7 * 3600 + 44 * 60 + 59},
        {"17:30:00", "Left (OT +30m)", 8 * 3600 + 30 * 60},
        {"17:29:59", "Left", 8 * 3600 + 29 * 60 + 59},
        {"16:40:00", "Early Departure (-20m)", 7 * 3600 + 40 * 60},
        {"12:00:00", "Half Day", 3 * 3600},
        {"13:00:00", "Early Departure (-240m)", 4 * 3600},
    };
    int code = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock_out);
        ++code;
        const auto id = add_person("E" + std::to_string(code), "Leaver " + std::to_string(code));
        at(kDay, "09:00:00");
        ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt);
        at(kDay, c.clock_out);
        // The message repeats the status just stored, so the text and the row are checked against
        // the same case.
        const auto [ok, message] = ledger_.clock_out(id, now());
        EXPECT_TRUE(ok);
        EXPECT_EQ(message, "Employee #" + std::to_string(id) + " clocked out at " + c.clock_out + " (" + c.status + ")");
        const auto row = row_of(id, kDay);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.check_out, c.clock_out);
        EXPECT_EQ(row.last_seen, c.clock_out);
        // The sighting at 09:00:00 is the only one, so the total is the time from then to the
        // clock-out.
        EXPECT_EQ(row.total_active_seconds, c.total);
        EXPECT_TRUE(ledger_.is_clocked_out_on(id, now().date()));
    }
}

TEST_F(AttendanceTest, LateArrivalLeavingAfterShiftEndWithLittleTimeIsAHalfDay)
{
    const auto id = add_person("E1", "Afternoon");
    at(kDay, "15:00:00");
    ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt);
    at(kDay, "18:00:00");
    ledger_.clock_out(id, now());
    // 18:00 is an hour past the shift end, yet 3 hours worked are below the 4-hour limit, and that
    // outweighs the overtime.
    EXPECT_EQ(row_of(id, kDay).status, "Half Day");
}

TEST_F(AttendanceTest, UnreadableShiftEndGivesLeft)
{
    db_->set_setting("shift_end_time", "five o'clock");
    const auto id = add_person("E1", "Someone");
    at(kDay, "09:00:00");
    ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt);
    at(kDay, "10:00:00");
    ledger_.clock_out(id, now());
    // One hour worked would otherwise be a half day; without a readable shift end the departure is
    // not judged at all.
    EXPECT_EQ(row_of(id, kDay).status, "Left");
}

TEST_F(AttendanceTest, ClockOutWithoutClockInCreatesAOneSecondDayAtTheCheckoutPoint)
{
    const auto early = add_person("E1", "Early");
    const auto late = add_person("E2", "Late");
    // One second before the shift end. With no clock-in the 15 minutes of tolerance do not apply,
    // and the status carries no minutes.
    at(kDay, "16:59:59");
    ledger_.clock_out(early, now());
    at(kDay, "17:00:00");
    ledger_.clock_out(late, now());

    for (const auto& [id, status, time] : {std::tuple{early, "Early Departure", "16:59:59"},
                                           std::tuple{late, "Left", "17:00:00"}}) {
        SCOPED_TRACE(status);
        const auto row = row_of(id, kDay);
        EXPECT_EQ(row.status, status);
        EXPECT_EQ(row.first_seen, time);
        EXPECT_EQ(row.check_out, time);
        EXPECT_EQ(row.total_active_seconds, 1);
        EXPECT_EQ(row.current_camera, "Checkout Point");
        EXPECT_EQ(row.current_zone, "Exit");
    }
    const auto events = db_->get_pending_sync_events().value();
    // One event per person: these rows produce a clock-out event but no clock-in event.
    ASSERT_EQ(events.size(), 2u);
    // The clock-out created the row itself, and such an event carries -1 as its entity id.
    EXPECT_EQ(events[0].entity_id, -1);
    // Compared as text, so the order of the keys is part of the check. The moment and the time
    // zone are computed, because they depend on the zone of the machine running the test.
    EXPECT_EQ(events[0].payload.dump(),
              R"({"employee_id":1,"employee_code":"E1","date":"2026-12-02","check_out":"16:59:59",)"
              R"("status":"Early Departure","total_active_seconds":1,"occurred_at":")" +
                  occurred_at_text(QDateTime(QDate(2026, 12, 2), QTime(16, 59, 59))) + R"(","time_zone":")" +
                  site_time_zone() + R"("})");
}

TEST_F(AttendanceTest, SightingsAfterClockOutChangeNothingUntilAnAdministratorReopensTheDay)
{
    const auto id = add_person("E1", "Leaver");
    at(kDay, "09:00:00");
    ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt);
    at(kDay, "17:10:00");
    ledger_.clock_out(id, now());
    const auto before = row_of(id, kDay);

    at(kDay, "17:20:00");
    // A lounge sighting would normally change the status, the zone and the break time, so it shows
    // well that a closed row stays as it is.
    EXPECT_FALSE(ledger_.record_sighting(id, "CAM 02", "Lounge", "break_room"));
    const auto after = row_of(id, kDay);
    EXPECT_EQ(after.last_seen, before.last_seen);
    EXPECT_EQ(after.status, "Left");
    EXPECT_EQ(after.breakroom_seconds, 0);
    // The sighting must not open a second row for the day either.
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance"), 1);

    // An administrator change to a clock-in status clears the clock-out.
    Statement(db_->get_connection(),
              "UPDATE attendance SET status = 'Present (Excused)', check_out = '' WHERE employee_id = ?")
        .bind_all(id)
        .run();
    EXPECT_FALSE(ledger_.is_clocked_out_on(id, now().date()));
    at(kDay, "17:30:00");
    // The row accepts sightings again, but reopening is not a new clock-in, so the answer is still
    // false.
    EXPECT_FALSE(ledger_.record_sighting(id, "CAM 02", "Lounge", "break_room"));
    const auto reopened = row_of(id, kDay);
    // An excused status is kept here too, even in a break room.
    EXPECT_EQ(reopened.status, "Present (Excused)");
    EXPECT_EQ(reopened.last_seen, "17:30:00");
    EXPECT_EQ(reopened.breakroom_seconds, 1);
}

TEST_F(AttendanceTest, ClockedOutTestReadsCheckOutAndDepartureStatuses)
{
    const auto id = add_person("E1", "Someone");
    EXPECT_FALSE(ledger_.is_clocked_out_on(id, now().date())); // no row yet
    at(kDay, "09:00:00");
    ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt);
    // check_out stays empty throughout, so the status alone decides. The departure statuses must
    // be recognised with their minutes attached.
    for (const auto& [status, out] : {std::pair{"Present", false}, std::pair{"Half Day", true},
                                      std::pair{"Left (OT +40m)", true}, std::pair{"Early Departure (-5m)", true},
                                      std::pair{"Late (+3m)", false}}) {
        SCOPED_TRACE(status);
        Statement(db_->get_connection(), "UPDATE attendance SET status = ? WHERE employee_id = ?")
            .bind_all(status, id)
            .run();
        EXPECT_EQ(ledger_.is_clocked_out_on(id, now().date()), out);
    }
}

TEST_F(AttendanceTest, ANewDayStartsANewRowAtMidnight)
{
    const auto id = add_person("E1", "Night Shift");
    at("2026-12-02", "23:59:59");
    EXPECT_TRUE(ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt));
    at("2026-12-03", "00:00:01");
    // Only two seconds later, but the date has changed, so this is a first sighting again.
    EXPECT_TRUE(ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt));
    EXPECT_EQ(row_of(id, "2026-12-02").check_out, ""); // yesterday is never closed automatically
    EXPECT_EQ(row_of(id, "2026-12-03").first_seen, "00:00:01");
    // Nothing is carried over from the evening before; the new day starts with its own single
    // second.
    EXPECT_EQ(row_of(id, "2026-12-03").total_active_seconds, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_queue WHERE event_type = 'clock_in'"), 2);
}

TEST_F(AttendanceTest, ShiftScheduleIsSavedNormalisedAndReadBack)
{
    // Text is trimmed and an empty end time becomes the default. Numbers are held to a minimum: -5
    // minutes of grace become 0, and half a working hour becomes 1.0.
    db_->save_shift_schedule("  Night  ", " 21:00 ", "", -5, 0.5, 9.25);
    const auto schedule = db_->get_shift_schedule();
    EXPECT_EQ(schedule.shift_name, "Night");
    EXPECT_EQ(schedule.start_time, "21:00");
    EXPECT_EQ(schedule.end_time, "17:00");
    EXPECT_EQ(schedule.grace_period_mins, 0);
    EXPECT_DOUBLE_EQ(schedule.half_day_hours, 1.0);
    EXPECT_DOUBLE_EQ(schedule.overtime_hours, 9.25);
    // Hours are stored with at least one decimal, so 1 is written as "1.0", while 9.25 keeps both
    // of its own.
    EXPECT_EQ(db_->get_setting("shift_half_day_hours"), "1.0");
    EXPECT_EQ(db_->get_setting("shift_overtime_hours"), "9.25");

    db_->save_shift_schedule("", "", "", 15, 4.5, 8);
    EXPECT_EQ(db_->get_setting("shift_name"), "General Morning Shift");
    EXPECT_EQ(db_->get_setting("shift_start_time"), "09:00");
    EXPECT_EQ(db_->get_setting("shift_half_day_hours"), "4.5");
    EXPECT_EQ(db_->get_setting("shift_overtime_hours"), "8.0");
}

TEST_F(AttendanceTest, NonNumericScheduleSettingsFallBackToDefaults)
{
    db_->set_setting("shift_grace_period_mins", "fifteen");
    db_->set_setting("shift_half_day_hours", "");
    // Common number parsers accept "nan" as a valid value. It must be refused all the same, since
    // every comparison with it is false and no limit based on it would ever apply.
    db_->set_setting("shift_overtime_hours", "nan");
    const auto schedule = db_->get_shift_schedule();
    // Each setting falls back on its own: 15 minutes, 4 hours and 8 hours.
    EXPECT_EQ(schedule.grace_period_mins, 15);
    EXPECT_DOUBLE_EQ(schedule.half_day_hours, 4.0);
    EXPECT_DOUBLE_EQ(schedule.overtime_hours, 8.0);
}

} // namespace
} // namespace qv::test
