#pragma once
// The site's shifts and who works which. The default shift is the one the
// shift settings describe (every database has it, and everyone without a
// choice of their own follows it); the others are rows of `shifts`. A person
// follows, in this order: their weekly roster for the weekday, their own
// shift, their department's default, the site's default.

#include "database/db_manager.h"

#include <QDate>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The id the default shift goes by; rows of `shifts` start at 1.
inline constexpr std::int64_t kDefaultShiftId = 0;

struct ShiftRecord {
    std::int64_t id = kDefaultShiftId;
    ShiftSchedule schedule;
};

// A week of shifts, Monday first; nullopt for a day off.
using WeeklyRoster = std::array<std::optional<std::int64_t>, 7>;

// The default shift first, then the others by id.
std::vector<ShiftRecord> list_shifts(DatabaseManager& db);
// nullopt when there is no such shift.
std::optional<ShiftRecord> find_shift(DatabaseManager& db, std::int64_t shift_id);
// Stores a new shift (normalised as the default shift is) and returns its id.
std::int64_t add_shift(DatabaseManager& db, const ShiftSchedule& schedule);
// Saves a shift; the default one goes to the shift settings.
void update_shift(DatabaseManager& db, const ShiftRecord& shift);
// Deletes a shift that is not the default: its people, departments and
// roster days go back to the default shift. False for the default shift.
bool delete_shift(DatabaseManager& db, std::int64_t shift_id);

// A person's own shift; nullopt when they have none (they follow their
// department's or the site's default).
std::optional<std::int64_t> employee_shift(DatabaseManager& db, std::int64_t employee_id);
void set_employee_shift(DatabaseManager& db, std::int64_t employee_id, std::optional<std::int64_t> shift_id);
std::optional<std::int64_t> department_shift(DatabaseManager& db, const std::string& department);
void set_department_shift(DatabaseManager& db, const std::string& department, std::optional<std::int64_t> shift_id);

struct DepartmentShift {
    std::string department;
    std::optional<std::int64_t> shift_id; // nullopt: the site default
};
// Every department someone works in (blank ones left out), by name, with the
// shift it follows; a choice naming a shift that no longer exists reads as
// the site default, as it counts.
std::vector<DepartmentShift> department_shifts(DatabaseManager& db);
// A person's roster; nullopt when they have none.
std::optional<WeeklyRoster> employee_roster(DatabaseManager& db, std::int64_t employee_id);
void set_employee_roster(DatabaseManager& db, std::int64_t employee_id, const std::optional<WeeklyRoster>& roster);

// What decides a person's shift on any day, read once: a sighting asks
// about three days, a month's report about thirty.
struct PersonShifts {
    std::optional<WeeklyRoster> roster;
    std::vector<ShiftRecord> rostered; // the roster's shifts that exist
    ShiftRecord fallback;              // own shift, else the department's, else the default

    // The shift worked on `day`; nullopt on a roster's day off.
    std::optional<ShiftRecord> on(const QDate& day) const;
};
PersonShifts person_shifts(DatabaseManager& db, std::int64_t employee_id);

// The shift the person works on `day`; nullopt on a roster's day off.
std::optional<ShiftRecord> shift_on(DatabaseManager& db, std::int64_t employee_id, const QDate& day);

} // namespace qv
