/*
 * Builds the state attendance tests start from: a manual clock, installed through a scoped clock,
 * that stands at 08:00 on 2 December 2026 until a test moves it. People go in through plain SQL,
 * and their rows come back through the database's own record query.
 */
#include "support/attendance_fixture.h"

#include <stdexcept>

namespace qv::test {

AttendanceTest::AttendanceTest()
    : clock_(std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 2), QTime(8, 0)))), scoped_clock_(clock_)
{
    db_->set_setting("beep_enabled", "false");
}

std::int64_t AttendanceTest::add_person(const std::string& code, const std::string& name, const std::string& role)
{
    sqlite3* db = db_->get_connection();
    Statement insert(db, "INSERT INTO employees (code, name, department, role, created_at) VALUES (?, ?, ?, ?, ?)");
    insert.bind_all(code, name, "Engineering", role, "2026-01-01T09:00:00").run();
    return sqlite3_last_insert_rowid(db);
}

void AttendanceTest::at(const std::string& day, const std::string& time)
{
    // Text that does not match the format gives an invalid value, so "08:00" without seconds
    // throws and the clock keeps its previous time.
    const QDate date = QDate::fromString(QString::fromStdString(day), "yyyy-MM-dd");
    const QTime clock_time = QTime::fromString(QString::fromStdString(time), "HH:mm:ss");
    if (!date.isValid() || !clock_time.isValid())
        throw std::invalid_argument("bad test time " + day + " " + time);
    clock_->set(QDateTime(date, clock_time));
}

AttendanceRecord AttendanceTest::row_of(std::int64_t employee_id, const std::string& day)
{
    for (const auto& record : db_->get_attendance_records(day))
        if (record.employee_id == employee_id)
            return record;
    throw std::runtime_error("no attendance row for employee " + std::to_string(employee_id) + " on " + day);
}

} // namespace qv::test
