// Pictures of the directory for a person to look at: the ID cards and the
// roster in the white and the dark theme, and the monthly report. Runs only
// when QV_SCREENSHOT_DIR names a folder (scripts/live-check does, under Xvfb).

#include "screenshot_folder.h"
#include "ui/directory/directory_fixture.h"
#include "support/temp_dir.h"
#include "storage/storage_manager.h"
#include "support/test_cameras.h"
#include "ui/directory/employees_tab.h"
#include "ui/directory/individual_report_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/shell/styles.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Fills a database with six people in different presence states and half a month of attendance,
// then saves pictures of the real widgets. Without a screenshot folder the test skips before it
// touches the database. One main window per theme shows the cards first and the roster second, and
// the report dialog follows on its own. Nothing about the look is asserted; the pictures are there
// to be judged by eye.
class DirectoryScreens : public DirectoryTest {};

void save(QWidget& widget, const fs::path& file) { save_widget_picture(widget, file, 300); }

TEST_F(DirectoryScreens, CardsTableAndReport)
{
    const auto folder = screenshot_folder();
    if (!folder)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the directory's screenshots";
    const fs::path out = *folder;

    const fs::path faces = fs::path(QV_SOURCE_DIR) / "assets" / "demo_faces";
    struct Person {
        const char* code;
        const char* name;
        const char* department;
        const char* photo;
        TodayRow row;
        bool has_row;
    };
    // The rows mix sample photos with empty photo names, Latin with other scripts, and today's
    // states with two people who have no row at all.
    const Person people[] = {
        {"EMP-101", "Avery Johnson", "Engineering", "avery_sample.jpg", {.status = "Present"}, true},
        {"EMP-102", "Blake O'Connor", "Operations", "blake_sample.jpg", {.status = "Late (+25m)", .first_seen = "09:25:00"}, true},
        {"EMP-103", "Casey 李", "Finance", "casey_sample.jpg", {.status = "On Break"}, true},
        {"EMP-104", "محمد علي", "Security", "", {.status = "Left", .check_out = "09:50:00"}, true},
        {"EMP-105", "Zoë 😀 Park", "Research", "face_sample_2.jpg", {}, false},
        {"EMP-106", "Dana Reyes", "Logistics", "", {}, false},
    };
    std::int64_t first_id = 0;
    for (const Person& person : people) {
        const auto id = add_person(person.code, person.name, person.department, "Systems Specialist", 2);
        // Keeps the id of the first person only; the month of rows and the report below belong to
        // that person.
        first_id = first_id ? first_id : id;
        Employee stored = *db_->get_employee_by_id(id);
        // Tests the first character, so an empty photo name leaves the path unset.
        if (*person.photo)
            stored.photo_path = (faces / person.photo).string();
        stored.embedding = Bytes(512, 1);
        db_->update_employee(stored);
        if (person.has_row)
            put_row(id, person.row);
    }
    // Days 4, 8 and 12 are late and the others present, and day 3 carries an administrator's
    // reason. The day is padded to two digits, so 3 becomes "2026-12-03".
    for (int day = 1; day <= 15; ++day)
        put_row(first_id, {.status = day % 4 == 0 ? "Late (+18m)" : "Present",
                           .first_seen = day % 4 == 0 ? "09:18:00" : "08:57:00", .check_out = "17:04:00",
                           .active = 8 * 3600, .reason = day == 3 ? "[2026-12-03 09:10 by Admin] Changed to 'Present': "
                                                                    "badge reader down" : "",
                           .date = QString("2026-12-%1").arg(day, 2, 10, QChar('0')).toStdString()});

    // The whole window, so the page sits on the theme's own background; no camera runs.
    db_->seed_mode_cameras();
    // Must come before the first window is built, since the seeded cameras are in the database by
    // now.
    deactivate_all_cameras(db_.db());
    db_->set_setting("storage_recording_enabled", "false");
    // Declared outside the loop because each window is given a pointer to it and must not outlive
    // it.
    StorageManager storage(db_.db());
    for (const char* theme : {"white", "one_dark_pro"}) {
        MainWindow window(db_.db(), nullptr, &storage);
        window.set_prompts(prompts_);
        window.apply_theme(theme);
        window.resize(1600, 950);
        window.show();
        window.switch_page(int(PageIndex::Directory));
        save(window, out / (std::string("directory_cards_") + theme + ".png"));
        window.employees_tab().table_button()->click();
        save(window, out / (std::string("directory_table_") + theme + ".png"));
    }
    // The report is a top-level dialog outside the main window, so it takes its look from the
    // application's style sheet, set here to white after the dark round.
    qApp->setStyleSheet(get_theme_qss("white"));
    IndividualReportDialog report(db_.db(), first_id, prompts_);
    report.resize(1000, 760);
    report.show();
    save(report, out / "report_dialog.png");
    // The application's style sheet is shared by the whole process; left in place, it would change
    // the sizes and colours later tests see.
    qApp->setStyleSheet(QString());
}

} // namespace
} // namespace qv::test
