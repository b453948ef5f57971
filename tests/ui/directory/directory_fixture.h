/*
 * Gives each directory test its own database, clock and scripted prompts, with the beep off and an
 * administrator session open. Tests add a person first, then write that person's attendance row
 * under the returned id, and read results back through SQL. Code under test and helpers share the
 * one database and the stopped clock, so expected times are exact.
 */
#pragma once
// The directory's tests: a real database file, a stopped clock on a
// Wednesday morning, scripted prompts, and people and today's rows written
// straight into the tables.

#include "database/db_manager.h"
#include "scripted_prompts.h"
#include "support/test_database.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qv::test {

// Must stay the same day as the ManualClock date set in the constructor, or rows written by
// default would no longer count as today's.
inline constexpr const char* kToday = "2026-12-16";

// The defaults describe a person still on the floor: seen from 09:00:00 to 09:59:00, with an empty
// check_out.
struct TodayRow {
    std::string status = "Present";
    std::string first_seen = "09:00:00";
    std::string last_seen = "09:59:00";
    std::string check_out;
    std::int64_t active = 3600;
    std::string camera = "Office Door";
    std::string reason;
    std::string date = kToday;
};

class DirectoryTest : public ::testing::Test {
protected:
    DirectoryTest()
        : clock_(std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 16), QTime(10, 0)))), scoped_clock_(clock_)
    {
        db_->set_setting("beep_enabled", "false");
        // An administrator at the console; the tests of the PIN itself lock first.
        db_.open_admin_session();
    }

    std::int64_t add_person(const std::string& code, const std::string& name,
                            const std::string& department = "Engineering", const std::string& role = "Engineer",
                            int access_level = 1)
    {
        Employee employee;
        employee.code = code;
        employee.name = name;
        employee.department = department;
        employee.role = role;
        employee.access_level = access_level;
        return db_->add_employee(employee);
    }

    // Replaces a row that conflicts on a unique key. The values are bound in the order of the SQL
    // columns, which differs from the order of the fields in TodayRow.
    void put_row(std::int64_t employee_id, const TodayRow& row)
    {
        Statement(db_->get_connection(),
                  "INSERT OR REPLACE INTO attendance (employee_id, date, first_seen, last_seen, check_out, "
                  "total_active_seconds, workstation_seconds, breakroom_seconds, status, current_camera, "
                  "current_zone, alteration_reason) VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, ?, 'General', ?)")
            .bind_all(employee_id, row.date, row.first_seen, row.last_seen, row.check_out, row.active, row.status,
                      row.camera, row.reason)
            .run();
    }

    std::string scalar(const std::string& sql) { return db_.scalar(sql); }

    TestDatabase db_;
    // Declared before scoped_clock_, which is initialised from it and destroyed first.
    std::shared_ptr<ManualClock> clock_;
    ScopedClock scoped_clock_;
    ScriptedPrompts prompts_;
};

} // namespace qv::test
