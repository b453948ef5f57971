// The display, vision, audio and admin policies categories: what each shows
// from the stored settings, what it writes, and what it refuses.

#include "ui/settings/settings_fixture.h"
#include "ui/settings/settings_audio_page.h"
#include "ui/settings/settings_display_page.h"
#include "ui/settings/settings_policies_page.h"
#include "ui/settings/settings_vision_page.h"
#include "ui/settings/shift_edit_dialog.h"
#include "database/admin_change.h"
#include "database/shift_store.h"
#include "audio/chime_player.h"
#include "utils/clock.h"
#include "audio/recording_audio_output.h"
#include "vision/face_engine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>

#include <fstream>
#include <iterator>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

class SettingsPagesTest : public SettingsFixture {};

TEST_F(SettingsPagesTest, ClockFormatAndThemeApplyAtOnce)
{
    ScopedClock clock(std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 4), QTime(14, 45, 9))));
    db_->set_setting("active_theme", "dark");
    SettingsTab& tab = open_tab();
    SettingsDisplayPage& page = tab.display_page();
    EXPECT_EQ(page.theme_combo()->currentData().toString(), "one_dark_pro");
    EXPECT_EQ(db_->get_setting("active_theme"), "dark");
    EXPECT_EQ(page.clock_preview()->text(), "Live Clock Preview: 02:45:09 PM");

    QSignalSpy formats(&tab, &SettingsTab::time_format_changed);
    QSignalSpy themes(&tab, &SettingsTab::theme_changed);
    page.time_format_combo()->setCurrentIndex(1);
    ASSERT_EQ(formats.count(), 1);
    EXPECT_EQ(formats.front().front().toString(), "24h");
    EXPECT_EQ(page.clock_preview()->text(), "Live Clock Preview: 14:45:09");
    EXPECT_EQ(db_->get_setting("time_format"), "24h");
    page.theme_combo()->setCurrentIndex(0);
    ASSERT_EQ(themes.count(), 1);
    EXPECT_EQ(themes.front().front().toString(), "white");
    EXPECT_EQ(db_->get_setting("active_theme"), "white");
}

TEST_F(SettingsPagesTest, ThresholdsSaveToTheEngineAndRestoreDefaults)
{
    FaceEngine engine(FaceModelPaths{"missing_detector.onnx", "missing_recognizer.onnx"}, 0.7f, 0.56f);
    SettingsVisionPage& page = open_tab(&engine).vision_page();
    EXPECT_DOUBLE_EQ(page.detection_spin()->value(), 0.7);
    EXPECT_DOUBLE_EQ(page.match_spin()->value(), 0.56);
    page.detection_spin()->setValue(0.85);
    QTest::mouseClick(page.save_button(), Qt::LeftButton);
    EXPECT_EQ(db_->get_setting("face_conf_threshold"), "0.85");
    EXPECT_EQ(db_->get_setting("cosine_threshold"), "0.56");
    EXPECT_FLOAT_EQ(engine.conf_threshold, 0.85f);
    EXPECT_EQ(prompts_.asked.back().title, "Biometrics Updated");
    EXPECT_EQ(prompts_.asked.back().text, "AI Vision detection and recognition thresholds saved successfully!");

    QTest::mouseClick(page.restore_button(), Qt::LeftButton);
    EXPECT_EQ(prompts_.count("inform"), 2);
    EXPECT_EQ(db_->get_setting("face_conf_threshold"), "0.6");
    EXPECT_EQ(db_->get_setting("cosine_threshold"), "0.5");
    EXPECT_FLOAT_EQ(engine.cosine_threshold, 0.5f);
}

TEST_F(SettingsPagesTest, AudioShowsTheSeededValuesAndResetStoresTheDefaults)
{
    // The values an older version seeded: shown as stored, not as today's defaults.
    db_->set_setting("beep_output_mode", "camera");
    db_->set_setting("beep_pitch_preset", "standard");
    db_->set_setting("beep_volume", "80");
    db_->set_setting("beep_duration_ms", "110");
    SettingsAudioPage& page = open_tab().audio_page();
    EXPECT_TRUE(page.enabled_check()->isChecked());
    EXPECT_EQ(page.output_combo()->currentData().toString(), "combined");
    EXPECT_EQ(page.pitch_combo()->currentData().toString(), "standard"); // stored, not the default
    EXPECT_EQ(page.volume_slider()->value(), 80);
    EXPECT_EQ(page.volume_label()->text(), "80%");
    EXPECT_EQ(page.duration_label()->text(), "110 ms");
    EXPECT_EQ(db_->get_setting("beep_output_mode"), "camera");
    page.duration_slider()->setValue(200);
    EXPECT_EQ(page.duration_label()->text(), "200 ms");

    page._reset_defaults();
    EXPECT_EQ(db_->get_setting("beep_volume"), "100");
    EXPECT_EQ(db_->get_setting("beep_pitch_preset"), "crisp");
    EXPECT_EQ(db_->get_setting("beep_duration_ms"), "120");
    EXPECT_EQ(db_->get_setting("beep_output_mode"), "combined");
    EXPECT_EQ(db_->get_setting("beep_enabled"), "true");
    EXPECT_EQ(prompts_.asked.back().title, "Audio Settings Saved");
    EXPECT_EQ(prompts_.asked.back().text,
              "Camera beep and audio feedback settings updated successfully:\n\n• Master Beep: Enabled\n"
              "• Output Device: Dual-Channel: PC Speakers + Direct Hardware Buzzer (Recommended)\n"
              "• Clock-In Tone: Rising Dual-Chime (C6 -> G6) [Default]\n"
              "• Clock-Out Tone: Descending Completion Chime (G6 -> E6 -> C6) [Default]\n• Volume: 100%\n"
              "• Pitch: Crisp & Clear [Default]");
}

TEST_F(SettingsPagesTest, TestTonePlaysTheUnsavedChoiceEvenWhenMuted)
{
    auto output = std::make_shared<RecordingAudioOutput>();
    ScopedAudioOutput scoped(output);
    SettingsAudioPage& page = open_tab().audio_page();
    page.enabled_check()->setChecked(false);
    page.checkout_combo()->setCurrentIndex(page.checkout_combo()->findData("deep_tone"));
    page.output_combo()->setCurrentIndex(page.output_combo()->findData("buzzer"));
    QTest::mouseClick(page.checkout_test_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for_chimes(5s));
    ASSERT_FALSE(output->played().empty());
    EXPECT_EQ(output->played().front().plan.sound_type, "deep_tone");
    EXPECT_EQ(output->played().front().kind, AudioKind::Buzzer);
    EXPECT_EQ(db_->get_setting("checkout_sound_type"), "chime_descending"); // nothing stored
}

class PoliciesTest : public SettingsFixture {
protected:
    PoliciesTest() { db_->admin_session().lock(); }
    SettingsPoliciesPage& page() { return tab_->policies_page(); }
    bool unlocked() { return db_->admin_session().is_open(); }
    // Types the PIN and waits for its check, which runs off the window's thread.
    void unlock(const QString& pin)
    {
        tab_->show(); // keys and clicks reach shown widgets only
        tab_->show_category(SettingsTab::Policies);
        page().pin_edit()->setText(pin);
        const std::size_t asked = prompts_.asked.size();
        QTest::keyClick(page().pin_edit(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return unlocked() || prompts_.asked.size() > asked; }, 30000));
    }
};

TEST_F(PoliciesTest, UnlockAcceptsBlanksAroundThePinAndAWrongPinChangesNothing)
{
    SettingsTab& tab = open_tab();
    tab.show();
    tab.show_category(SettingsTab::Policies);
    EXPECT_TRUE(page().policy_panel()->isHidden());
    unlock("0000");
    EXPECT_EQ(prompts_.asked.back().title, "Clearance Denied");
    EXPECT_EQ(prompts_.asked.back().text, "Incorrect Admin Security PIN! Clearance rejected.");
    EXPECT_TRUE(page().pin_edit()->text().isEmpty());
    EXPECT_FALSE(unlocked());
    EXPECT_TRUE(page().policy_panel()->isHidden());

    unlock(QString(200, '7')); // far too long: just wrong
    EXPECT_EQ(prompts_.count("critical"), 2);

    unlock(QString("  %1  ").arg(kTestAdminPin));
    EXPECT_TRUE(unlocked());
    EXPECT_TRUE(page().policy_panel()->isVisible());
    EXPECT_TRUE(page().locked_panel()->isHidden());
    EXPECT_TRUE(page().pin_edit()->text().isEmpty());
    tab.show_category(SettingsTab::Cameras); // leaving the page does not lock
    EXPECT_TRUE(unlocked());
    QTest::mouseClick(page().lock_button(), Qt::LeftButton);
    EXPECT_FALSE(unlocked());
    EXPECT_TRUE(page().policy_panel()->isHidden());
}

// The site's shifts are listed, added, edited and deleted on the page, each
// change behind the session and in the administrators' trail.
TEST_F(PoliciesTest, ShiftsAreAddedEditedAndDeletedBehindTheSessionAndInTheTrail)
{
    open_tab();
    unlock(kTestAdminPin);
    QTableWidget* table = page().shifts_table();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), "General Morning Shift (default)");

    prompts_.dialogs.push_back([](QDialog& dialog) {
        auto& shift = dynamic_cast<ShiftEditDialog&>(dialog);
        shift.name_edit()->setText("Night Shift");
        shift.start_edit()->setTime(QTime(22, 0));
        shift.end_edit()->setTime(QTime(6, 0));
        shift.grace_spin()->setValue(5);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(page().add_shift_button(), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(1, 0)->text(), "Night Shift");
    EXPECT_EQ(table->item(1, 2)->text(), "06:00 (next day)");
    EXPECT_EQ(recent_admin_changes(db_.db()).at(0).action, "Shift added");
    const std::int64_t night = list_shifts(db_.db()).at(1).id;

    table->selectRow(1);
    prompts_.dialogs.push_back([](QDialog& dialog) {
        dynamic_cast<ShiftEditDialog&>(dialog).grace_spin()->setValue(10);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(page().edit_shift_button(), Qt::LeftButton);
    EXPECT_EQ(find_shift(db_.db(), night)->schedule.grace_period_mins, 10);
    EXPECT_EQ(recent_admin_changes(db_.db()).at(0).action, "Shift edited");

    table->selectRow(0);
    QTest::mouseClick(page().delete_shift_button(), Qt::LeftButton);
    EXPECT_EQ(prompts_.asked.back().title, "Default Shift");
    table->selectRow(1);
    prompts_.yes_no_answers.push_back(true);
    QTest::mouseClick(page().delete_shift_button(), Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_FALSE(find_shift(db_.db(), night));
    EXPECT_EQ(recent_admin_changes(db_.db()).at(0).action, "Shift deleted");

    // A session that locked meanwhile changes nothing.
    db_->admin_session().lock();
    const std::size_t dialogs_before = prompts_.count("dialog");
    QTest::mouseClick(page().add_shift_button(), Qt::LeftButton);
    EXPECT_EQ(prompts_.count("dialog"), dialogs_before);
    EXPECT_EQ(list_shifts(db_.db()).size(), 1u);
}

// Each department people work in is listed with the shift it follows; the
// administrator sets one from a pick list, behind the session and in the
// trail, and a deleted shift sends its departments back to the site default.
TEST_F(PoliciesTest, DepartmentDefaultShiftsAreSetFromTheListBehindTheSessionAndInTheTrail)
{
    const auto enrol = [&](const char* code, const char* department) {
        Employee person;
        person.code = code;
        person.name = std::string("Person ") + code;
        person.department = department;
        return db_->add_employee(person);
    };
    enrol("P1", "Ops");
    enrol("P2", "Ops");
    enrol("P3", "  "); // no department
    const std::int64_t nightly = enrol("P4", "Night Crew");
    add_shift(db_.db(), {"Night Shift", "22:00", "06:00", 5, 4.0, 8.0});
    open_tab();
    unlock(kTestAdminPin);
    QTableWidget* table = page().department_shifts_table();
    const auto shown = [table](int row) { return table->item(row, 0)->text() + " | " + table->item(row, 1)->text(); };
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(shown(0), "Night Crew | Site default (General Morning Shift)");
    EXPECT_EQ(shown(1), "Ops | Site default (General Morning Shift)");

    QTest::mouseClick(page().set_department_shift_button(), Qt::LeftButton);
    EXPECT_EQ(prompts_.asked.back().title, "No Department Selected");

    table->selectRow(0);
    prompts_.items.push_back(std::nullopt); // cancelled: nothing changes
    prompts_.items.push_back(QStringLiteral("Night Shift (22:00-06:00)"));
    const std::size_t trail_before = recent_admin_changes(db_.db()).size();
    QTest::mouseClick(page().set_department_shift_button(), Qt::LeftButton);
    EXPECT_EQ(recent_admin_changes(db_.db()).size(), trail_before);
    QTest::mouseClick(page().set_department_shift_button(), Qt::LeftButton);
    EXPECT_EQ(prompts_.item_lists.back(),
              (QStringList{"Site default (General Morning Shift)", "Night Shift (22:00-06:00)"}));
    EXPECT_EQ(shown(0), "Night Crew | Night Shift (22:00-06:00)");
    const std::int64_t night = list_shifts(db_.db()).at(1).id;
    EXPECT_EQ(department_shift(db_.db(), "Night Crew"), night);
    EXPECT_EQ(shift_on(db_.db(), nightly, QDate(2026, 12, 7))->id, night);
    const AdminAuditEntry entry = recent_admin_changes(db_.db()).at(0);
    EXPECT_EQ(entry.action, "Department shift");
    EXPECT_EQ(entry.old_value, "Night Crew: Site default (General Morning Shift)");
    EXPECT_EQ(entry.new_value, "Night Crew: Night Shift (22:00-06:00)");
    EXPECT_EQ(page().audit_table()->item(0, 2)->text(), "Department shift");

    // Deleting the shift puts the department back on the default, on the list at once.
    page().shifts_table()->selectRow(1);
    prompts_.yes_no_answers.push_back(true);
    QTest::mouseClick(page().delete_shift_button(), Qt::LeftButton);
    EXPECT_EQ(shown(0), "Night Crew | Site default (General Morning Shift)");

    // Someone enrolled meanwhile brings their department the next time the page shows.
    enrol("P5", "Lab");
    tab_->hide();
    tab_->show();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(shown(0), "Lab | Site default (General Morning Shift)");

    // A session that locked meanwhile changes nothing and offers no list.
    db_->admin_session().lock();
    table->selectRow(1);
    const int lists_before = prompts_.count("item");
    QTest::mouseClick(page().set_department_shift_button(), Qt::LeftButton);
    EXPECT_EQ(prompts_.count("item"), lists_before);
    EXPECT_EQ(department_shift(db_.db(), "Night Crew"), std::nullopt);
}

TEST_F(PoliciesTest, SavingStoresTheScheduleAndPoliciesAndKeepsThePinWhenBlank)
{
    open_tab();
    unlock(kTestAdminPin);
    page().shift_name_edit()->setText("   ");
    page().start_edit()->setTime(QTime(8, 30));
    page().end_edit()->setTime(QTime(16, 45));
    page().grace_spin()->setValue(10);
    page().half_day_spin()->setValue(4.5);
    page().overtime_spin()->setValue(9.0);
    page().lates_spin()->setValue(6);
    page().gaze_spin()->setValue(7);
    QTest::mouseClick(page().save_button(), Qt::LeftButton);

    const ShiftSchedule schedule = db_->get_shift_schedule();
    EXPECT_EQ(schedule.shift_name, "General Morning Shift");
    EXPECT_EQ(schedule.start_time, "08:30");
    EXPECT_EQ(schedule.end_time, "16:45");
    EXPECT_EQ(schedule.grace_period_mins, 10);
    EXPECT_DOUBLE_EQ(schedule.half_day_hours, 4.5);
    EXPECT_EQ(db_->get_setting("shift_start_time"), "08:30");
    EXPECT_EQ(db_->get_setting("shift_end_time"), "16:45");
    EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM app_settings WHERE key IN "
                         "('office_start_time', 'office_end_time', 'late_cutoff_time')"),
              "0"); // the shift is stored once
    EXPECT_EQ(db_->get_setting("max_acceptable_lates"), "6");
    EXPECT_EQ(db_->get_setting("gaze_checkout_seconds"), "7");
    EXPECT_TRUE(db_->verify_admin_pin(kTestAdminPin));
    EXPECT_EQ(prompts_.asked.back().title, "Admin Policies Saved");
    EXPECT_EQ(prompts_.asked.back().text,
              "Attendance and shift policies saved successfully:\n\n• Shift Name: General Morning Shift\n"
              "• Standard Start: 08:30 (Grace: 10m)\n• Standard End: 16:45\n• Half-Day Duration: 4.5h | Overtime: 9.0h\n"
              "• Max Allowable Lates: 6 days\n• Eye Gaze Checkout: 7 seconds");
}

TEST_F(PoliciesTest, ANewPinIsStoredHashedNeverInClear)
{
    open_tab();
    unlock(kTestAdminPin);
    page().new_pin_edit()->setText(" 90210731 ");
    prompts_.secrets = {QString(kTestAdminPin)};
    QTest::mouseClick(page().save_button(), Qt::LeftButton);
    // The current PIN is checked off the window's thread before anything is written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page().new_pin_edit()->text().isEmpty(); }, 30000));
    EXPECT_EQ(prompts_.asked.back().title, "Admin Policies Saved");
    EXPECT_TRUE(db_->verify_admin_pin("90210731"));
    EXPECT_FALSE(db_->verify_admin_pin(kTestAdminPin));
    EXPECT_EQ(db_.scalar("SELECT value FROM app_settings WHERE key = 'admin_pin'").find("90210731"), std::string::npos);
    db_.scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    std::ifstream file(db_.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("90210731"), std::string::npos);
}

TEST_F(PoliciesTest, AnUnusablePinIsRefusedAndNothingIsSaved)
{
    open_tab();
    unlock(kTestAdminPin);
    for (const QString& pin : {QString(200, '1'), QString::fromUtf8("٤٨١٧٤٨"), QString("12 34"), QString("12")}) {
        page().lates_spin()->setValue(9);
        page().new_pin_edit()->setText(pin);
        QTest::mouseClick(page().save_button(), Qt::LeftButton);
        EXPECT_EQ(prompts_.asked.back().title, "Invalid PIN");
        EXPECT_EQ(db_->get_setting("max_acceptable_lates"), "4");
        EXPECT_TRUE(db_->verify_admin_pin(kTestAdminPin));
    }
}

TEST_F(PoliciesTest, ANewPinNeedsTheCurrentPinEvenInsideAnOpenSession)
{
    open_tab();
    unlock(kTestAdminPin);
    struct Case {
        const char* name;
        std::optional<QString> current;
    };
    for (const Case& c : {Case{"cancelled", std::nullopt}, Case{"wrong", QString("55554444")}}) {
        SCOPED_TRACE(c.name);
        page().lates_spin()->setValue(9);
        page().new_pin_edit()->setText("90210731");
        prompts_.secrets = {c.current};
        prompts_.asked.clear();
        QTest::mouseClick(page().save_button(), Qt::LeftButton);
        EXPECT_EQ(prompts_.count("secret"), 1);
        if (c.current) { // the wrong PIN is told once its check ends
            ASSERT_TRUE(QTest::qWaitFor([&] { return prompts_.asked.size() > 1; }, 30000));
            EXPECT_EQ(prompts_.asked.back().title, "Clearance Denied");
        }
        EXPECT_EQ(prompts_.asked.back().title == "Admin Policies Saved", false);
        EXPECT_EQ(db_->get_setting("max_acceptable_lates"), "4");
        EXPECT_TRUE(db_->verify_admin_pin(kTestAdminPin));
        EXPECT_EQ(db_.scalar("SELECT count(*) FROM admin_audit"), "0");
    }
}

} // namespace
} // namespace qv::test
