/*
 * Keeps the site's shifts and works out which one applies to a person on a given day. The default
 * shift lives in the settings and is reached through kDefaultShiftId; the others are rows of the
 * shifts table, and both kinds pass through normalised before they are saved. person_shifts
 * gathers the weekly roster, the person's own shift, the department's and the default into a
 * PersonShifts, whose on method then answers for a day without touching the database.
 */
#include "database/shift_store.h"

#include "database/time_of_day.h"
#include "settings/setting_values.h"
#include "utils/text.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qv {

namespace {

// Shared by list_shifts and find_shift. read_shift fetches columns by name, so a column it reads
// must be listed here, in whatever order.
constexpr const char* kShiftColumns =
    "id, name, start_time, end_time, grace_period_mins, half_day_hours, overtime_hours";

ShiftRecord read_shift(const Statement& row)
{
    ShiftRecord shift;
    shift.id = row.get_int64("id");
    shift.schedule.shift_name = row.get_text("name");
    shift.schedule.start_time = row.get_text("start_time");
    shift.schedule.end_time = row.get_text("end_time");
    shift.schedule.grace_period_mins = static_cast<int>(row.get_int64("grace_period_mins"));
    shift.schedule.half_day_hours = row.get_double("half_day_hours");
    shift.schedule.overtime_hours = row.get_double("overtime_hours");
    return shift;
}

// The same normal form the default shift's settings are saved in.
ShiftSchedule normalised(const ShiftSchedule& in)
{
    // Tested before clamping because std::clamp passes a NaN through, and would turn an infinity
    // into the largest allowed value as if it had been entered.
    if (!std::isfinite(in.half_day_hours) || !std::isfinite(in.overtime_hours))
        throw std::invalid_argument("Shift hours must be numbers.");
    const auto or_default = [](const std::string& text, const SettingKey& key) {
        const std::string value = trimmed(text);
        return value.empty() ? std::string(key.default_text) : value;
    };
    const auto clamp_to = [](double value, const SettingKey& key) { return std::clamp(value, key.min, key.max); };
    ShiftSchedule out;
    out.shift_name = or_default(in.shift_name, setting::kShiftName);
    out.start_time = or_default(in.start_time, setting::kShiftStartTime);
    out.end_time = or_default(in.end_time, setting::kShiftEndTime);
    // Checked after the defaults are filled in, so a blank time becomes the default instead of an
    // error. The end may lie before the start: 22:00 to 06:00 is accepted.
    if (!minutes_of_day(out.start_time) || !minutes_of_day(out.end_time))
        throw std::invalid_argument("Shift times must read as HH:MM.");
    out.grace_period_mins = static_cast<int>(clamp_to(in.grace_period_mins, setting::kShiftGracePeriodMins));
    out.half_day_hours = clamp_to(in.half_day_hours, setting::kShiftHalfDayHours);
    out.overtime_hours = clamp_to(in.overtime_hours, setting::kShiftOvertimeHours);
    return out;
}

// Keeps NULL apart from an id, because kDefaultShiftId is itself a real choice and must not be
// confused with no choice.
std::optional<std::int64_t> optional_id(const Statement& row, int column)
{
    return row.is_null(column) ? std::nullopt : std::optional<std::int64_t>(row.get_int64(column));
}

// A shift id that names an existing shift, else nothing: a choice that no
// longer exists falls back to the next rule.
std::optional<ShiftRecord> existing(DatabaseManager& db, std::optional<std::int64_t> shift_id)
{
    return shift_id ? find_shift(db, *shift_id) : std::nullopt;
}

} // namespace

std::vector<ShiftRecord> list_shifts(DatabaseManager& db)
{
    // The default shift always comes first, so the list is never empty even when the table is.
    std::vector<ShiftRecord> shifts{{kDefaultShiftId, db.get_shift_schedule()}};
    Statement statement(db.get_connection(), std::string("SELECT ") + kShiftColumns + " FROM shifts ORDER BY id");
    while (statement.step())
        shifts.push_back(read_shift(statement));
    return shifts;
}

std::optional<ShiftRecord> find_shift(DatabaseManager& db, std::int64_t shift_id)
{
    // The default shift has no row in shifts, so it is answered from the settings before the table
    // is asked.
    if (shift_id == kDefaultShiftId)
        return ShiftRecord{kDefaultShiftId, db.get_shift_schedule()};
    Statement statement(db.get_connection(), std::string("SELECT ") + kShiftColumns + " FROM shifts WHERE id = ?");
    statement.bind_all(shift_id);
    if (!statement.step())
        return std::nullopt;
    return read_shift(statement);
}

std::int64_t add_shift(DatabaseManager& db, const ShiftSchedule& schedule)
{
    // Normalising may throw, and does so before anything is written.
    const ShiftSchedule s = normalised(schedule);
    sqlite3* connection = db.get_connection();
    Statement(connection, "INSERT INTO shifts (name, start_time, end_time, grace_period_mins, half_day_hours, "
                          "overtime_hours) VALUES (?, ?, ?, ?, ?, ?)")
        .bind_all(s.shift_name, s.start_time, s.end_time, s.grace_period_mins, s.half_day_hours, s.overtime_hours)
        .run();
    // SQLite keeps this value per connection, so it must be read before another insert on the same
    // one.
    return sqlite3_last_insert_rowid(connection);
}

void update_shift(DatabaseManager& db, const ShiftRecord& shift)
{
    const ShiftSchedule s = normalised(shift.schedule);
    // The default shift is saved to the settings; an UPDATE on shifts would find no row for it.
    if (shift.id == kDefaultShiftId) {
        db.save_shift_schedule(s.shift_name, s.start_time, s.end_time, s.grace_period_mins, s.half_day_hours,
                               s.overtime_hours);
        return;
    }
    Statement(db.get_connection(), "UPDATE shifts SET name = ?, start_time = ?, end_time = ?, grace_period_mins = ?, "
                                   "half_day_hours = ?, overtime_hours = ? WHERE id = ?")
        .bind_all(s.shift_name, s.start_time, s.end_time, s.grace_period_mins, s.half_day_hours, s.overtime_hours,
                  shift.id)
        .run();
}

// Removes a shift together with every reference to it. The default shift cannot be deleted, since
// it is what the other rules fall back on.
bool delete_shift(DatabaseManager& db, std::int64_t shift_id)
{
    if (shift_id == kDefaultShiftId)
        return false;
    sqlite3* connection = db.get_connection();
    // One transaction, so the references and the shift change together and no committed state has
    // only some of them moved.
    Transaction transaction(connection);
    // Clearing the person's own choice lets the department's shift, or else the default, apply
    // again.
    Statement(connection, "UPDATE employees SET shift_id = NULL WHERE shift_id = ?").bind_all(shift_id).run();
    Statement(connection, "DELETE FROM department_shifts WHERE shift_id = ?").bind_all(shift_id).run();
    // A roster day on the deleted shift becomes a day on the default shift, not a day off.
    Statement(connection, "UPDATE shift_roster SET shift_id = ? WHERE shift_id = ?")
        .bind_all(kDefaultShiftId, shift_id)
        .run();
    Statement(connection, "DELETE FROM shifts WHERE id = ?").bind_all(shift_id).run();
    // sqlite3_changes counts only the latest statement, so it is read straight after the DELETE
    // from shifts. If three roster days were moved and the shift row then removed, it gives 1, not
    // 4.
    const bool deleted = sqlite3_changes(connection) > 0;
    transaction.commit();
    return deleted;
}

// Empty both for an unknown person and for one without a shift of their own.
std::optional<std::int64_t> employee_shift(DatabaseManager& db, std::int64_t employee_id)
{
    Statement statement(db.get_connection(), "SELECT shift_id FROM employees WHERE id = ?");
    statement.bind_all(employee_id);
    return statement.step() ? optional_id(statement, 0) : std::nullopt;
}

// The id is not checked here. person_shifts looks it up when it is used, and an id without a shift
// falls through to the department's.
void set_employee_shift(DatabaseManager& db, std::int64_t employee_id, std::optional<std::int64_t> shift_id)
{
    Statement(db.get_connection(), "UPDATE employees SET shift_id = ? WHERE id = ?")
        .bind_all(shift_id, employee_id)
        .run();
}

std::optional<std::int64_t> department_shift(DatabaseManager& db, const std::string& department)
{
    Statement statement(db.get_connection(), "SELECT shift_id FROM department_shifts WHERE department = ?");
    statement.bind_all(department);
    return statement.step() ? optional_id(statement, 0) : std::nullopt;
}

void set_department_shift(DatabaseManager& db, const std::string& department, std::optional<std::int64_t> shift_id)
{
    // Having no shift is stored as having no row, because department_shifts.shift_id is NOT NULL.
    if (!shift_id) {
        Statement(db.get_connection(), "DELETE FROM department_shifts WHERE department = ?")
            .bind_all(department)
            .run();
        return;
    }
    // The department is the primary key, so REPLACE swaps an earlier choice for the new one.
    Statement(db.get_connection(), "INSERT OR REPLACE INTO department_shifts (department, shift_id) VALUES (?, ?)")
        .bind_all(department, *shift_id)
        .run();
}

std::vector<DepartmentShift> department_shifts(DatabaseManager& db)
{
    // Starts from the employees, so a department nobody belongs to is not listed even if it has a
    // shift set. The CASE passes a shift id on only if it is the default, which has no row to
    // join, or if its row in shifts exists; otherwise the department appears with no shift.
    Statement statement(db.get_connection(),
                        "SELECT DISTINCT e.department, CASE WHEN d.shift_id = ? OR s.id IS NOT NULL THEN d.shift_id END "
                        "FROM employees e LEFT JOIN department_shifts d ON d.department = e.department "
                        "LEFT JOIN shifts s ON s.id = d.shift_id "
                        "WHERE trim(coalesce(e.department, '')) <> '' ORDER BY e.department");
    statement.bind_all(kDefaultShiftId);
    std::vector<DepartmentShift> departments;
    while (statement.step())
        departments.push_back({statement.get_text(0), optional_id(statement, 1)});
    return departments;
}

// No rows at all means the person has no roster, which differs from a roster of seven days off.
// Once there is one row, a weekday without its own row also reads as a day off.
std::optional<WeeklyRoster> employee_roster(DatabaseManager& db, std::int64_t employee_id)
{
    Statement statement(db.get_connection(), "SELECT weekday, shift_id FROM shift_roster WHERE employee_id = ?");
    statement.bind_all(employee_id);
    WeeklyRoster roster{};
    bool any = false;
    while (statement.step()) {
        const auto weekday = statement.get_int64(0);
        // Weekdays are stored as 1 to 7 and the array counts from 0, so weekday 3 goes to index 2.
        if (weekday >= 1 && weekday <= 7)
            roster[static_cast<std::size_t>(weekday - 1)] = optional_id(statement, 1);
        any = true;
    }
    return any ? std::optional<WeeklyRoster>(roster) : std::nullopt;
}

// Replaces the whole week; passing no roster only removes the old one, after which the person's
// fallback shift applies every day.
void set_employee_roster(DatabaseManager& db, std::int64_t employee_id, const std::optional<WeeklyRoster>& roster)
{
    sqlite3* connection = db.get_connection();
    Transaction transaction(connection);
    // The old rows go first, since employee_id and weekday form the primary key and the inserts
    // would collide with them.
    Statement(connection, "DELETE FROM shift_roster WHERE employee_id = ?").bind_all(employee_id).run();
    if (roster) {
        Statement insert(connection, "INSERT INTO shift_roster (employee_id, weekday, shift_id) VALUES (?, ?, ?)");
        // All seven days are written, days off included, so even a week with no shifts leaves rows
        // and is still read as a roster.
        for (int weekday = 1; weekday <= 7; ++weekday) {
            insert.reset();
            insert.bind_all(employee_id, weekday, (*roster)[static_cast<std::size_t>(weekday - 1)]).run();
        }
    }
    transaction.commit();
}

std::optional<ShiftRecord> PersonShifts::on(const QDate& day) const
{
    // An invalid date has dayOfWeek 0, which would give index -1, so it skips the roster and gets
    // the fallback. Qt counts Monday as 1, so a Wednesday gives 3 and reads index 2.
    if (roster && day.isValid()) {
        const auto& entry = (*roster)[static_cast<std::size_t>(day.dayOfWeek() - 1)];
        if (!entry)
            return std::nullopt; // a day off
        // The same shift may be in the list several times, once per rostered day, and the first
        // match will do. If the entry's shift no longer exists there is no match, and the day gets
        // the fallback instead of becoming a day off.
        for (const auto& shift : rostered)
            if (shift.id == *entry)
                return shift;
    }
    return fallback;
}

// Loads everything on needs, so one result can serve many days. The fallback is the first of these
// that exists: own shift, department's shift, default. With shift 3 rostered on Monday, Sunday off
// and 5 as own shift, Monday gives 3 and Sunday nothing; without the roster, both give 5.
PersonShifts person_shifts(DatabaseManager& db, std::int64_t employee_id)
{
    PersonShifts shifts{employee_roster(db, employee_id), {}, {}};
    if (shifts.roster)
        for (const auto& entry : *shifts.roster)
            if (auto shift = existing(db, entry))
                shifts.rostered.push_back(std::move(*shift));
    if (auto own = existing(db, employee_shift(db, employee_id))) {
        shifts.fallback = std::move(*own);
        return shifts;
    }
    Statement person(db.get_connection(), "SELECT department FROM employees WHERE id = ?");
    person.bind_all(employee_id);
    if (person.step())
        if (auto department = existing(db, department_shift(db, person.get_text(0)))) {
            shifts.fallback = std::move(*department);
            return shifts;
        }
    // Reached when neither choice names an existing shift, so the fallback is always filled.
    shifts.fallback = ShiftRecord{kDefaultShiftId, db.get_shift_schedule()};
    return shifts;
}

std::optional<ShiftRecord> shift_on(DatabaseManager& db, std::int64_t employee_id, const QDate& day)
{
    // Reads the person's whole set of shifts for a single day; for a range of days, call
    // person_shifts once and ask its result for each.
    return person_shifts(db, employee_id).on(day);
}

} // namespace qv
