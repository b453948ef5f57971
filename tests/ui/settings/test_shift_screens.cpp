// Pictures of the policies page with three shifts and the departments'
// default shifts, and of the enrolment dialog's shift choice and weekly
// roster, in the white and the dark theme, for a person to look at. Runs only
// when QV_SCREENSHOT_DIR names a folder.

#include "database/shift_store.h"
#include "screenshot_folder.h"
#include "scripted_prompts.h"
#include "storage/storage_manager.h"
#include "support/temp_dir.h"
#include "support/test_cameras.h"
#include "support/test_database.h"
#include "ui/directory/employee_enroll_dialog.h"
#include "ui/directory/weekly_roster_editor.h"
#include "ui/settings/settings_policies_page.h"
#include "ui/shell/main_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Drives one real main window through the policies page and the enrolment dialog and saves three
// pictures per theme, so a full run leaves six files in the "shifts" folder. The shifts, people
// and defaults are stored before the window is built, and the session has to be open before the
// tables are counted. The assertions check just that the rows to be photographed exist; the look
// itself is left to the person.
TEST(ShiftScreens, PoliciesWithThreeShiftsAndDepartmentsAndTheEnrolmentChoiceInBothThemes)
{
    const auto folder = screenshot_folder();
    if (!folder)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the shift screenshots";
    const fs::path out = *folder / "shifts";
    fs::create_directories(out);

    TempDir chunks;
    TestDatabase db;
    deactivate_all_cameras(db.db());
    // Both settings go in before the StorageManager is built on this database, so recording is off
    // and its local folder is the temporary one.
    db->set_setting("storage_recording_enabled", "false");
    db->set_setting("storage_local_dir", chunks.path().string());
    db->save_shift_schedule("Day Shift", "09:00", "18:00", 15, 4.0, 8.0);
    const auto early = add_shift(db.db(), {"Early Shift", "06:00", "14:00", 10, 4.0, 8.0});
    // This shift ends at 06:00, earlier than its 22:00 start, so the pictures include one that
    // runs past midnight.
    const auto night = add_shift(db.db(), {"Night Shift", "22:00", "06:00", 5, 4.0, 8.0});
    for (const char* department : {"Accounts & Payroll", "Night Security", "Warehouse Logistics"}) {
        Employee person;
        // The code takes the department's first letter, giving D-A, D-N and D-W; a further
        // department needs a different initial to keep the codes distinct.
        person.code = std::string("D-") + department[0];
        person.name = std::string("Sample of ") + department;
        person.department = department;
        db->add_employee(person);
    }
    // Accounts & Payroll gets no default, so the table shows departments with and without one and
    // still has to list three rows.
    set_department_shift(db.db(), "Night Security", night);
    set_department_shift(db.db(), "Warehouse Logistics", early);
    StorageManager storage(db.db());
    ScriptedPrompts prompts;
    MainWindow window(db.db(), nullptr, &storage);
    window.set_prompts(prompts);
    window.resize(1420, 900);
    window.show();
    window.switch_page(int(PageIndex::Settings));
    SettingsTab& tab = window.settings_tab();
    QTest::qWait(800);
    store_admin_pin(db.db());
    tab.show_category(SettingsTab::Policies);
    tab.policies_page().pin_edit()->setText(kTestAdminPin);
    tab.policies_page()._unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return db->admin_session().is_open(); }, 30000));
    ASSERT_EQ(tab.policies_page().shifts_table()->rowCount(), 3);
    ASSERT_EQ(tab.policies_page().department_shifts_table()->rowCount(), 3);

    for (const char* theme : {"white", "one_dark_pro"}) {
        window.apply_theme(theme);
        tab.show_category(SettingsTab::Policies);
        const auto show_in_scroll = [](QWidget* shown) {
            // Climbs from the widget to the nearest enclosing scroll area and stops there; a
            // widget outside any scroll area is left where it is.
            for (QWidget* up = shown->parentWidget(); up; up = up->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                    scroll->ensureWidgetVisible(shown, 0, 200);
                    break;
                }
        };
        show_in_scroll(tab.policies_page().shifts_table());
        save_widget_picture(window, out / (std::string(theme) + "_policies_shifts.png"), 400);
        show_in_scroll(tab.policies_page().set_department_shift_button());
        save_widget_picture(window, out / (std::string(theme) + "_policies_departments.png"), 400);

        // A new dialog is built on each pass, after apply_theme, so it is created under the theme
        // being photographed.
        EmployeeEnrollDialog dialog(db.db(), nullptr, prompts, "office", std::nullopt, &window);
        dialog.shift_box()->setCurrentIndex(3);
        WeeklyRosterEditor& roster = *dialog.roster_editor();
        roster.setChecked(true);
        for (int day = 0; day < 4; ++day)
            roster.day_box(day)->setCurrentIndex(3); // Monday to Thursday nights
        dialog.show();
        save_widget_picture(dialog, out / (std::string(theme) + "_enrol_shift.png"), 300);
        dialog.close();
    }
    window.close();
}

} // namespace
} // namespace qv::test
