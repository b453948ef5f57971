// One moment per clock event: the analysed frame's capture time dates the
// ledger row, the evidence and the outbox event alike, whatever the clock
// reads by the time the transaction runs, and the event names the person by
// the code every site shares.

#include "database/clock_evidence.h"
#include "database/event_time.h"
#include "support/attendance_fixture.h"
#include "support/scoped_time_zone.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>


namespace qv::test {
namespace {

// Gives the ledger a frame captured at one moment while the fixture's clock already reads a later
// one, then follows the capture time through everything the event writes. The first test does this
// across midnight in two time zones and checks the attendance row, the evidence with its picture
// name, and the queued JSON. The second does it for a clock-out, where the later clock reading
// would also change the status.
struct ZoneCase {
    const char* zone;
    int december_offset_seconds;
    const char* occurred_at;
};

TEST_F(AttendanceTest, AClockInAnalysedAfterMidnightStaysOnTheDayItsFrameWasTaken)
{
    const ZoneCase cases[] = {
        {"Europe/Berlin", 3600, "2026-12-02T23:59:59.600+01:00"},
        {"America/New_York", -5 * 3600, "2026-12-02T23:59:59.600-05:00"},
    };
    int code = 0;
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.zone);
        // Has to be in place before the QDateTime values below are built, since they are local
        // times and take their offset from the zone in force.
        const ScopedTimeZone zone(c.zone);
        const QDateTime captured(QDate(2026, 12, 2), QTime(23, 59, 59, 600));
        ASSERT_EQ(captured.offsetFromUtc(), c.december_offset_seconds) << "Qt did not pick the zone up";
        ASSERT_EQ(QTimeZone::systemTimeZoneId().toStdString(), c.zone);
        // The clock is 600 ms past the capture, yet on the next day, so any field taken from the
        // clock shows the wrong date.
        clock_->set(QDateTime(QDate(2026, 12, 3), QTime(0, 0, 0, 200))); // the analysis ran after midnight

        // Both cases share one database, so each gets its own person: HQ-1, then HQ-2.
        const std::string person_code = "HQ-" + std::to_string(++code);
        const auto person = add_person(person_code, "Night Shift");
        ClockEvidence evidence;
        // Four bytes are enough, because this test checks the picture's name and never decodes it.
        evidence.picture_jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
        const EvidenceSource source = [&] { return evidence; };
        ASSERT_TRUE(ledger_.record_camera_sighting(person, captured, {"Gate Cam"}, &source));

        const auto row = row_of(person, "2026-12-02");
        // The fraction is cut off, not rounded: 23:59:59.600 rounded up would be midnight of the
        // next day.
        EXPECT_EQ(row.first_seen, "23:59:59");
        EXPECT_EQ(row.last_seen, "23:59:59");
        // Counts over all dates, so a second row on 3 December would show.
        EXPECT_EQ(count("SELECT COUNT(*) FROM attendance WHERE employee_id = " + std::to_string(person)), 1);

        const auto records = evidence_for_attendance(db_.db(), *row.id);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].recorded_at, "2026-12-02 23:59:59.600");
        ASSERT_TRUE(records[0].picture);
        EXPECT_EQ(records[0].picture->filename().string().substr(0, 10), "2026-12-02");

        const auto payload = nlohmann::json::parse(db_.scalar(
            "SELECT payload FROM cloud_sync_queue WHERE event_type = 'clock_in' AND entity_id = " +
            std::to_string(*row.id)));
        EXPECT_EQ(payload["date"], "2026-12-02");
        EXPECT_EQ(payload["first_seen"], "23:59:59");
        EXPECT_EQ(payload["occurred_at"], c.occurred_at);
        EXPECT_EQ(payload["time_zone"], c.zone);
        EXPECT_EQ(payload["employee_id"], person);
        EXPECT_EQ(payload["employee_code"], person_code);
    }
}

TEST_F(AttendanceTest, AClockOutTakesItsFramesMomentForTheRowTheStatusAndTheEvent)
{
    const auto person = add_person("HQ-7", "Leaver");
    at("2026-12-02", "09:00:00");
    ASSERT_TRUE(ledger_.record_sighting(person, "Desk Cam"));
    at("2026-12-02", "17:31:00"); // the clock moved on past the overtime mark while the frame waited
    const QDateTime captured(QDate(2026, 12, 2), QTime(17, 10, 5, 250));
    ASSERT_TRUE(ledger_.clock_out(person, captured).first);

    const auto row = row_of(person, "2026-12-02");
    EXPECT_EQ(row.check_out, "17:10:05");
    EXPECT_EQ(row.last_seen, "17:10:05");
    // A plain Left shows that the status was worked out from 17:10:05; judged by the clock's 17:31
    // it would carry overtime.
    EXPECT_EQ(row.status, "Left");
    const auto payload = nlohmann::json::parse(
        db_.scalar("SELECT payload FROM cloud_sync_queue WHERE event_type = 'clock_out'"));
    EXPECT_EQ(payload["check_out"], "17:10:05");
    EXPECT_EQ(payload["status"], "Left");
    EXPECT_EQ(payload["employee_code"], "HQ-7");
    EXPECT_EQ(payload["occurred_at"], occurred_at_text(captured));
    // The first 23 characters run from the date to the milliseconds and leave out the offset,
    // which depends on the machine's zone because this test sets none.
    EXPECT_EQ(payload["occurred_at"].get<std::string>().substr(0, 23), "2026-12-02T17:10:05.250");
}

} // namespace
} // namespace qv::test
