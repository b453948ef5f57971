/*
 * Works out which shift day each employee is on at one moment, then lists or deletes just the
 * attendance rows that carry that person's day. The ledger's answer can depend on whether a row is
 * still open, so the whole map of days is built before the first deletion.
 */
#include "attendance/current_shift_day.h"

#include "attendance/attendance_ledger.h"
#include "database/time_of_day.h"
#include "utils/clock.h"

#include <map>

namespace qv {

namespace {

// Each person's current shift day.
std::map<std::int64_t, std::string> current_days(DatabaseManager& db, const QDateTime& moment)
{
    AttendanceLedger ledger(db);
    std::map<std::int64_t, std::string> days;
    Statement people(db.get_connection(), "SELECT id FROM employees");
    while (people.step()) {
        const std::int64_t id = people.get_int64(0);
        days.emplace(id, iso_day(ledger.shift_day(id, moment).day));
    }
    return days;
}

} // namespace

std::vector<AttendanceRecord> current_shift_day_records(DatabaseManager& db)
{
    const QDateTime moment = now().toLocalTime();
    const auto days = current_days(db, moment);
    // At 02:00 on 5 March a night worker may still be on the 4th: the pass for the 5th skips their
    // rows and the pass for -1 finds the one dated the 4th. The result holds today's rows first,
    // then yesterday's, then tomorrow's.
    std::vector<AttendanceRecord> records;
    // A shift day is the calendar day or one next to it.
    for (const int offset : {0, -1, 1})
        for (AttendanceRecord& record : db.get_attendance_records(iso_day(moment.date().addDays(offset))))
            if (const auto day = days.find(record.employee_id); day != days.end() && day->second == record.date)
                records.push_back(std::move(record));
    return records;
}

int reset_current_shift_days(DatabaseManager& db)
{
    const QDateTime moment = now().toLocalTime();
    sqlite3* connection = db.get_connection();
    // Opened before the days are worked out, so they and the deletions rest on the same ledger
    // state.
    Transaction transaction(connection);
    int deleted = 0;
    for (const auto& [employee_id, day] : current_days(db, moment)) {
        Statement(connection, "DELETE FROM attendance WHERE employee_id = ? AND date = ?")
            .bind_all(employee_id, day)
            .run();
        // sqlite3_changes() counts the last statement alone: 0 for a person without a row that
        // day.
        deleted += sqlite3_changes(connection);
    }
    try {
        Statement(connection, "DELETE FROM tracking_events WHERE substr(timestamp, 1, 10) = ?")
            .bind_all(iso_day(moment.date()))
            .run();
    } catch (const DatabaseError&) {
        // Tracking events are informational; their clean-up never blocks a reset.
    }
    transaction.commit();
    return deleted;
}

} // namespace qv
