// The site's shifts: the one an older database already has, the others as
// rows, and which one a person follows.

#include "database/shift_store.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

void expect_same_shift(const ShiftSchedule& a, const ShiftSchedule& b)
{
    EXPECT_EQ(a.shift_name, b.shift_name);
    EXPECT_EQ(a.start_time, b.start_time);
    EXPECT_EQ(a.end_time, b.end_time);
    EXPECT_EQ(a.grace_period_mins, b.grace_period_mins);
    EXPECT_DOUBLE_EQ(a.half_day_hours, b.half_day_hours);
    EXPECT_DOUBLE_EQ(a.overtime_hours, b.overtime_hours);
}

// A database from before shifts were records opens with one shift, the one
// its settings describe, and everyone on it.
TEST(ShiftStore, AnOlderDatabaseOpensWithOneShiftEqualToItsSettings)
{
    TempDir dir;
    const auto path = dir / "old.db";
    write_old_schema_database(path, "INSERT INTO app_settings VALUES ('shift_name', 'Warehouse Days'), "
                                    "('shift_start_time', '07:30'), ('shift_end_time', '16:00'), "
                                    "('shift_grace_period_mins', '5'), ('shift_half_day_hours', '3.5'), "
                                    "('shift_overtime_hours', '9.0')");
    DatabaseManager db(path);
    const auto shifts = list_shifts(db);
    ASSERT_EQ(shifts.size(), 1u);
    EXPECT_EQ(shifts[0].id, kDefaultShiftId);
    expect_same_shift(shifts[0].schedule, {"Warehouse Days", "07:30", "16:00", 5, 3.5, 9.0});
    const auto on_it = shift_on(db, 1, QDate(2026, 12, 7));
    ASSERT_TRUE(on_it);
    EXPECT_EQ(on_it->id, kDefaultShiftId);
    EXPECT_EQ(db.get_attendance_records("2024-01-02").size(), 1u); // the old ledger reads as before
}

TEST(ShiftStore, APersonFollowsRosterThenOwnShiftThenDepartmentThenTheDefault)
{
    TestDatabase db;
    const auto early = add_shift(db.db(), {"  Early  ", "06:00", "14:00", -3, 0.5, 30.0});
    const auto night = add_shift(db.db(), {"Night", "22:00", "06:00", 5, 4.0, 8.0});
    const auto saved = find_shift(db.db(), early);
    ASSERT_TRUE(saved);
    expect_same_shift(saved->schedule, {"Early", "06:00", "14:00", 0, 1.0, 24.0}); // normalised as the default is
    EXPECT_THROW(add_shift(db.db(), {"Bad", "25:00", "06:00", 5, 4.0, 8.0}), std::invalid_argument);

    Statement(db->get_connection(),
              "INSERT INTO employees (code, name, department, created_at) VALUES ('P1', 'Pat', 'Ops', '2026-01-01')")
        .run();
    const std::int64_t pat = sqlite3_last_insert_rowid(db->get_connection());
    const QDate monday(2026, 12, 7);
    const auto shift_id = [&](const QDate& day) {
        const auto shift = shift_on(db.db(), pat, day);
        return shift ? shift->id : -1;
    };
    EXPECT_EQ(shift_id(monday), kDefaultShiftId);
    set_department_shift(db.db(), "Ops", early);
    EXPECT_EQ(shift_id(monday), early);
    set_employee_shift(db.db(), pat, night);
    EXPECT_EQ(shift_id(monday), night);
    set_employee_roster(db.db(), pat, WeeklyRoster{early, std::nullopt, night, night, night, night, night});
    EXPECT_EQ(shift_id(monday), early);
    EXPECT_EQ(shift_id(monday.addDays(1)), -1); // Tuesday off

    // A deleted shift sends its people, department and roster days to the default one.
    EXPECT_TRUE(delete_shift(db.db(), early));
    EXPECT_EQ(shift_id(monday), kDefaultShiftId);
    EXPECT_EQ(department_shift(db.db(), "Ops"), std::nullopt);
    EXPECT_FALSE(delete_shift(db.db(), kDefaultShiftId));
    set_employee_roster(db.db(), pat, std::nullopt);
    EXPECT_EQ(shift_id(monday), night);

    update_shift(db.db(), {kDefaultShiftId, {"Office", "08:00", "16:30", 10, 4.0, 8.0}});
    expect_same_shift(db->get_shift_schedule(), {"Office", "08:00", "16:30", 10, 4.0, 8.0});
    EXPECT_EQ(list_shifts(db.db()).size(), 2u);
}

} // namespace
} // namespace qv::test
