// A night worker's month as the individual report and the head office see
// it: one day per night, dated the evening it started, with the hours that
// passed, never two half-days on the calendar.

#include "attendance/monthly_metrics.h"
#include "support/attendance_fixture.h"
#include "database/time_of_day.h"
#include "support/scoped_time_zone.h"

#include <QDate>

#include <vector>

namespace qv::test {
namespace {

struct MonthReport {
    int year;
    int month;
    int days_present;
    int late;
    int early;
    int absent;
    double active_hours;
};

struct NightsCase {
    const char* name;
    bool rostered; // Monday to Thursday nights on a roster, Friday to Sunday off
    std::vector<const char*> evenings;
    const char* arrival;
    const char* departure; // the next morning
    std::vector<MonthReport> reports;
};

TEST_F(AttendanceTest, ANightShiftCountsOneDayPerNightWithItsHoursInTheMonthAndTheEvents)
{
    const ScopedTimeZone london("Europe/London");
    db_->save_shift_schedule("Day Shift", "09:00", "18:00", 15, 4.0, 8.0);
    const std::int64_t night = add_shift(db_.db(), {"Night Shift", "22:00", "06:00", 5, 4.0, 8.0});
    // December 2026 has 23 weekdays, 19 of them Monday to Thursday; October 2026 has 22.
    const NightsCase cases[] = {
        {"five weeknights, 21:55 to 06:05",
         false,
         {"2026-12-07", "2026-12-08", "2026-12-09", "2026-12-10", "2026-12-11"},
         "21:55:00",
         "06:05:00",
         {{2026, 12, 5, 0, 0, 23 - 5, 40.8}}}, // 5 x 8 h 10 m
        {"late and gone early each night",
         false,
         {"2026-12-07", "2026-12-08"},
         "22:20:00",
         "05:00:00",
         {{2026, 12, 2, 2, 2, 23 - 2, 13.3}}}, // 2 x 6 h 40 m
        {"the year's last night belongs to December, not to January",
         false,
         {"2026-12-30", "2026-12-31"},
         "21:55:00",
         "06:05:00",
         {{2026, 12, 2, 0, 0, 23 - 2, 16.3}, {2027, 1, 0, 0, 0, 3, 0.0}}}, // January: the 1st, 4th and 5th
        {"the night the clocks go back lasts an hour longer",
         false,
         {"2026-10-23", "2026-10-24"},
         "21:55:00",
         "06:05:00",
         {{2026, 10, 2, 0, 0, 22 - 1, 17.3}}}, // 8 h 10 m + 9 h 10 m; the Saturday night is no weekday
        {"a roster's nights off are not absences",
         true,
         {"2026-12-07", "2026-12-08", "2026-12-09", "2026-12-10"},
         "21:55:00",
         "06:05:00",
         {{2026, 12, 4, 0, 0, 19 - 4, 32.7}}},
    };
    int number = 0;
    for (const NightsCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++number;
        const auto id = add_person("N" + std::to_string(number), "Night Worker " + std::to_string(number));
        if (c.rostered)
            set_employee_roster(db_.db(), id,
                                WeeklyRoster{night, night, night, night, std::nullopt, std::nullopt, std::nullopt});
        else
            set_employee_shift(db_.db(), id, night);
        std::string evenings;
        for (const char* evening : c.evenings) {
            const std::string morning =
                iso_day(QDate::fromString(QString::fromLatin1(evening), Qt::ISODate).addDays(1));
            at(evening, c.arrival);
            ASSERT_TRUE(ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt));
            at(morning, "00:30:00");
            ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt);
            at(morning, c.departure);
            ASSERT_TRUE(ledger_.clock_out(id, now()).first);
            evenings += (evenings.empty() ? "" : "|") + std::string(evening);
        }

        at("2027-01-05", "12:00:00");
        for (const MonthReport& expected : c.reports) {
            SCOPED_TRACE(std::to_string(expected.year) + "-" + std::to_string(expected.month));
            const MonthlyMetrics metrics = monthly_metrics(db_.db(), id, expected.year, expected.month);
            EXPECT_EQ(metrics.days_present, expected.days_present);
            EXPECT_EQ(metrics.late_count, expected.late);
            EXPECT_EQ(metrics.early_clockout_count, expected.early);
            EXPECT_EQ(metrics.absent_count, expected.absent);
            EXPECT_DOUBLE_EQ(metrics.total_active_hours, expected.active_hours);
            for (const AttendanceRecord& record : metrics.records)
                EXPECT_EQ(record.first_seen, c.arrival) << record.date;
        }
        // The head office gets one clock-in and one clock-out per night, each
        // dated the evening the night started.
        const auto event_days = [&](const char* type) {
            return db_.scalar("SELECT group_concat(day, '|') FROM (SELECT json_extract(payload, '$.date') AS day "
                              "FROM cloud_sync_queue WHERE event_type = '" + std::string(type) +
                              "' AND json_extract(payload, '$.employee_id') = " + std::to_string(id) +
                              " ORDER BY id)");
        };
        EXPECT_EQ(event_days("clock_in"), evenings);
        EXPECT_EQ(event_days("clock_out"), evenings);
    }
}

} // namespace
} // namespace qv::test
