// A database written by the previous version keeps every setting's meaning:
// the shift once kept twice (shift_* and office_*) and the late cut-off no
// screen wrote move onto the shift keys once, and only current keys remain.

#include "attendance/shift_rules.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qv::test {
namespace {

using Rows = std::map<std::string, std::string>;

// The plain rows the previous version seeded into every new database.
const Rows kPreviousSeeding{
    {"office_start_time", "09:00"}, {"late_cutoff_time", "09:15"},  {"office_end_time", "17:00"},
    {"max_acceptable_lates", "4"},  {"gaze_checkout_seconds", "4"}, {"active_theme", "white"},
    {"beep_enabled", "true"},       {"beep_volume", "80"},          {"beep_output_mode", "combined"},
    {"checkin_sound_type", "chime_rising"}, {"checkout_sound_type", "chime_descending"},
    {"beep_pitch_preset", "standard"}, {"beep_duration_ms", "110"}, {"cloud_sync_enabled", "true"},
    {"cloud_endpoint_url", "http://127.0.0.1:8000/api/v1"}, {"cloud_tenant_id", ""},
    {"cloud_sync_interval_sec", "60"}, {"cloud_auto_backup", "true"}, {"cloud_backup_interval_hr", "24"},
    {"cloud_last_synced_at", ""}, {"cloud_last_backup_at", ""}, {"cloud_backup_anchor_at", ""},
};

// Replaces every plain row by the previous version's rows plus the changes
// its screens had made (the PIN and the sealed key stay as they are).
void write_previous_settings(TestDatabase& db, const Rows& changes)
{
    // Clears the defaults that opening the new database has just seeded, so that the rows below
    // are the sole plain ones, as in a file of the previous version.
    db.scalar("DELETE FROM app_settings WHERE key NOT IN ('admin_pin', 'cloud_api_key')");
    Rows rows = kPreviousSeeding;
    // Changes are laid over a copy of the old seeding: a key already there gets the new value, and
    // another key, such as shift_start_time, is added.
    for (const auto& [key, value] : changes)
        rows[key] = value;
    for (const auto& [key, value] : rows)
        Statement(db->get_connection(), "INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)")
            .bind_all(key, value)
            .run();
}

// Rows come back without the PIN and the sealed key, which write_previous_settings() leaves alone,
// so two maps can be compared whole.
Rows all_rows(DatabaseManager& db)
{
    Rows rows;
    Statement statement(db.get_connection(), "SELECT key, value FROM app_settings WHERE key NOT IN "
                                             "('admin_pin', 'cloud_api_key')");
    while (statement.step())
        rows[statement.get_text(0)] = statement.get_text(1);
    return rows;
}

TEST(SettingsMigration, PreviousVersionDatabaseKeepsItsMeaningUnderTheCurrentKeys)
{
    // Grace is the cut-off minus the start: 09:15 - 09:00 gives 15 and 08:40 - 08:00 gives 40. A
    // cut-off of 09:15 with a start of 10:00 would be negative, so no grace row is written. In the
    // saved-policies case the seeded 09:15 is still there and would give 75 minutes after 08:00,
    // yet 10 is expected, because shift keys already present win.
    struct Case {
        const char* name;
        Rows previous_changes;
        Rows expected_shift; // shift rows after the open; a key absent here has no row
    } cases[] = {
        {"never saved: the seeded copies become the shift", {},
         {{"shift_start_time", "09:00"}, {"shift_end_time", "17:00"}, {"shift_grace_period_mins", "15"}}},
        {"policies saved: the shift keys were the ones in use",
         {{"shift_start_time", "08:00"}, {"shift_end_time", "16:00"}, {"shift_grace_period_mins", "10"},
          {"office_start_time", "08:00"}, {"office_end_time", "16:00"}},
         {{"shift_start_time", "08:00"}, {"shift_end_time", "16:00"}, {"shift_grace_period_mins", "10"}}},
        {"a cut-off written by hand becomes the grace after the start",
         {{"office_start_time", "08:00"}, {"late_cutoff_time", "08:40"}},
         {{"shift_start_time", "08:00"}, {"shift_end_time", "17:00"}, {"shift_grace_period_mins", "40"}}},
        {"a cut-off before the start or unreadable leaves the default grace",
         {{"office_start_time", "10:00"}, {"late_cutoff_time", "09:15"}},
         {{"shift_start_time", "10:00"}, {"shift_end_time", "17:00"}}},
        {"an unreadable cut-off", {{"late_cutoff_time", "soon"}},
         {{"shift_start_time", "09:00"}, {"shift_end_time", "17:00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase db;
        write_previous_settings(db, c.previous_changes);

        // Opening the file a second time is what runs the move; db still holds its own connection
        // to the same file.
        DatabaseManager reopened(db.path());
        Rows rows = all_rows(reopened);
        // count() is used for keys that should be absent, because operator[] would insert an empty
        // entry and upset the map comparison at the end.
        for (const char* retired : {"office_start_time", "office_end_time", "late_cutoff_time"})
            EXPECT_EQ(rows.count(retired), 0u) << retired;
        for (const char* key : {"shift_start_time", "shift_end_time", "shift_grace_period_mins"}) {
            const auto expected = c.expected_shift.find(key);
            if (expected == c.expected_shift.end())
                EXPECT_EQ(rows.count(key), 0u) << key;
            else
                EXPECT_EQ(rows[key], expected->second) << key;
        }
        // Values the previous version's player and pages used keep meaning the same.
        EXPECT_EQ(rows["beep_volume"], "80");
        EXPECT_EQ(rows["beep_pitch_preset"], "standard");
        EXPECT_EQ(rows["beep_duration_ms"], "110");

        DatabaseManager again(db.path()); // a second open moves nothing more
        // Comparing whole maps also catches a row that came back or a grace worked out again.
        EXPECT_EQ(all_rows(again), rows);
    }
}

TEST(SettingsMigration, ArrivalAndMonthlyLatesFollowTheOneMovedShift)
{
    TestDatabase db;
    write_previous_settings(db, {{"office_start_time", "08:00"}, {"late_cutoff_time", "08:30"}});
    DatabaseManager reopened(db.path());
    // The cut-off of 08:30 gives 30 minutes of grace, and the last minute still counts as Present.
    // At 08:31 the lateness is 31, counted from the start of the shift and not from the end of the
    // grace.
    EXPECT_EQ(classify_arrival(reopened.get_shift_schedule(), "08:30:00").status, "Present");
    EXPECT_EQ(classify_arrival(reopened.get_shift_schedule(), "08:31:00").late_minutes, 31);
    const ShiftSchedule schedule = reopened.get_shift_schedule();
    EXPECT_EQ(schedule.start_time, "08:00");
    EXPECT_EQ(schedule.grace_period_mins, 30);
}

TEST(SettingsMigration, SavingAfterTheMoveWritesOnlyCurrentKeys)
{
    TestDatabase db;
    write_previous_settings(db, {});
    DatabaseManager reopened(db.path());
    // Taken after the reopening, so rows that the move or the opening added do not count as
    // written by the save.
    const Rows before = all_rows(reopened);
    reopened.save_shift_schedule("Night", "22:00", "06:00", 5, 4.0, 8.0);

    Rows after = all_rows(reopened);
    std::vector<std::string> added;
    for (const auto& [key, value] : after)
        if (!before.contains(key))
            added.push_back(key);
    // The start, end and grace rows exist since the move, so saving adds three keys. std::map
    // iterates in key order, which makes this list alphabetical. The parentheses keep the macro
    // from splitting the braces at their commas.
    EXPECT_EQ(added, (std::vector<std::string>{"shift_half_day_hours", "shift_name", "shift_overtime_hours"}));
    for (const char* retired : {"office_start_time", "office_end_time", "late_cutoff_time"})
        EXPECT_EQ(after.count(retired), 0u) << retired;
    EXPECT_EQ(after["shift_start_time"], "22:00");
}

} // namespace
} // namespace qv::test
