#pragma once
// A test database with a few employees, its ledger and a stopped clock that tests move.

#include "attendance/attendance_ledger.h"
#include "support/test_database.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qv::test {

class AttendanceTest : public ::testing::Test {
protected:
    AttendanceTest();

    // Inserts an employee directly and returns its id.
    std::int64_t add_person(const std::string& code, const std::string& name, const std::string& role = "Engineer");
    // Moves the clock to the given local day and time ("yyyy-MM-dd", "HH:mm:ss").
    void at(const std::string& day, const std::string& time);
    AttendanceRecord row_of(std::int64_t employee_id, const std::string& day);
    int count(const std::string& sql) { return std::stoi(db_.scalar(sql)); }

    TestDatabase db_;
    AttendanceLedger ledger_{db_.db()};
    std::shared_ptr<ManualClock> clock_;
    ScopedClock scoped_clock_;
};

} // namespace qv::test
