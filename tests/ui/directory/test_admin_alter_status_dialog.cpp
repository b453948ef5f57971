// An administrator's change of today's row: preselection, the status rules,
// the insert and update paths, the audit trail and refused times.

#include "ui/directory/directory_fixture.h"
#include "attendance/attendance_ledger.h"
#include "ui/directory/admin_alter_status_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace qv::test {
namespace {

// Each test adds the person and any row before it opens the dialog, because the preselected status
// and times come from what is stored then.
class AlterStatusTest : public DirectoryTest {
protected:
    // The id must belong to a stored person, since the lookup result is dereferenced unchecked.
    std::unique_ptr<AdminAlterStatusDialog> open(std::int64_t id)
    {
        return std::make_unique<AdminAlterStatusDialog>(*db_->get_employee_by_id(id), db_.db(), prompts_);
    }
    // A missing row is recorded as a failure and an empty record returned, so the caller's
    // remaining checks still run. A fatal assertion cannot be used in a function that returns a
    // value.
    AttendanceRecord today_of(std::int64_t id)
    {
        for (const auto& record : db_->get_attendance_records(kToday))
            if (record.employee_id == id)
                return record;
        ADD_FAILURE() << "no row today for " << id;
        return {};
    }
    // The status is chosen first because that choice rewrites the clock-out field and the clear
    // box. The clock-in, clock-out and administrator fields keep whatever the test or the dialog
    // put there.
    static void apply(AdminAlterStatusDialog& dialog, const QString& item, const QString& reason)
    {
        dialog.status_box()->setCurrentText(item);
        dialog.reason_edit()->setPlainText(reason);
        dialog.apply_button()->click();
    }
};

// Needs no fixture, as the mapping is a plain function. Several labels differ from the stored
// word, for example "Left (Clock Out / Departed)" is stored as "Left".
TEST(AlterStatusItems, EachItemStoresItsStatus)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Present (Mark Active & On-Floor)", "Present"}, {"Left (Clock Out / Departed)", "Left"},
        {"On Break", "On Break"},                         {"Late", "Late"},
        {"Excused / Present (Excused)", "Present (Excused)"}, {"Early Departure", "Early Departure"},
        {"Absent", "Absent"},                             {"Remote Duty (home office)", "Remote Duty"},
    };
    for (const auto& [item, stored] : cases)
        EXPECT_EQ(stored_status_for_item(item), stored) << item;
}

TEST_F(AlterStatusTest, APersonWithoutARowGetsANewLateRow)
{
    const auto id = add_person("E1", "Ada");
    auto dialog = open(id);
    EXPECT_EQ(dialog->windowTitle(), "Admin Status Clearance — Ada (E1)");
    EXPECT_EQ(dialog->status_box()->currentText(), "Present (Mark Active & On-Floor)");
    EXPECT_TRUE(dialog->clear_box()->isChecked());
    // With no row to read, the clock-in is offered as the stopped clock's time.
    EXPECT_EQ(dialog->clock_in_edit()->text(), "10:00:00");
    EXPECT_TRUE(dialog->clock_out_edit()->text().isEmpty());
    EXPECT_TRUE(dialog->state_label()->text().contains("Not Checked In (Offline)"));

    dialog->clock_in_edit()->setText("09:41:07");
    // A name of blanks counts as none: the audit entry below is signed "Admin". The blanks around
    // the reason are trimmed as well.
    dialog->admin_edit()->setText("   ");
    apply(*dialog, "Late", "  manager approved  ");
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    const AttendanceRecord row = today_of(id);
    EXPECT_EQ(row.status, "Late");
    EXPECT_EQ(row.first_seen, "09:41:07");
    // A new row takes its last sighting from the typed clock-in, not from the clock, which stands
    // at 10:00:00.
    EXPECT_EQ(row.last_seen, "09:41:07");
    EXPECT_EQ(row.check_out, "");
    EXPECT_EQ(row.total_active_seconds, 0);
    EXPECT_EQ(row.current_camera, "Admin Portal");
    EXPECT_EQ(row.current_zone, "Manual Override");
    EXPECT_EQ(row.alteration_reason, "[2026-12-16 10:00 by Admin] Changed to 'Late': manager approved");
    EXPECT_EQ(scalar("SELECT count(*) FROM cloud_sync_queue WHERE event_type <> 'admin_change'"), "0")
        << "no attendance event: only the administrator's change is replicated";
    EXPECT_EQ(prompts_.asked.back().title, "Status Altered Successfully");
    EXPECT_EQ(prompts_.asked.back().text,
              "Successfully altered status for Ada to 'Late'!\n\nCheck-In: 09:41:07  |  Check-Out: None (Active on "
              "Floor)\nEmployee is active on-floor and ELIGIBLE AGAIN for camera gaze clock-out.\nAudit Log Recorded.");
}

TEST_F(AlterStatusTest, APersonOnTheFloorIsOfferedTheClockOut)
{
    const auto id = add_person("E1", "Ada");
    put_row(id, {.status = "Present", .first_seen = "08:58:00"});
    auto dialog = open(id);
    EXPECT_EQ(dialog->status_box()->currentText(), "Left (Clock Out / Departed)");
    EXPECT_FALSE(dialog->clear_box()->isChecked());
    EXPECT_EQ(dialog->clock_in_edit()->text(), "08:58:00");
    EXPECT_EQ(dialog->clock_out_edit()->text(), "10:00:00") << "applying at once clocks the person out";

    // Going back to Present ticks the clear box and empties the clock-out that the preselected
    // "Left" had filled in.
    dialog->status_box()->setCurrentText("Present (Mark Active & On-Floor)");
    EXPECT_TRUE(dialog->clear_box()->isChecked());
    EXPECT_TRUE(dialog->clock_out_edit()->text().isEmpty());
    // The clock moves while the dialog is open: 10:00:00 plus 65 seconds gives 10:01:05, which
    // shows that the time is read when the status is chosen and not when the dialog opens.
    clock_->advance_seconds(65);
    dialog->status_box()->setCurrentText("Early Departure");
    EXPECT_FALSE(dialog->clear_box()->isChecked());
    EXPECT_EQ(dialog->clock_out_edit()->text(), "10:01:05");
    dialog->status_box()->setCurrentText("Absent");
    EXPECT_EQ(dialog->clock_out_edit()->text(), "10:01:05") << "Absent changes nothing";
}

TEST_F(AlterStatusTest, UpdatesKeepTheCountersAndAppendTheAuditTrail)
{
    const auto id = add_person("E1", "Ada");
    // 4000 seconds and "Lobby" differ from the defaults and from what a new row gets, so the
    // checks below can tell an update from a fresh insert.
    put_row(id, {.status = "Present", .first_seen = "08:58:00", .active = 4000, .camera = "Lobby"});
    auto first = open(id);
    first->admin_edit()->setText("Maria");
    apply(*first, "Left (Clock Out / Departed)", "went home");
    AttendanceRecord row = today_of(id);
    EXPECT_EQ(row.status, "Left");
    EXPECT_EQ(row.check_out, "10:00:00");
    // Clocking out moves the last sighting from 09:59:00 to the clock-out time.
    EXPECT_EQ(row.last_seen, "10:00:00");
    EXPECT_EQ(row.total_active_seconds, 4000);
    EXPECT_EQ(row.current_camera, "Lobby");
    // A ledger built on the same database reads the stored row, so the check covers what the
    // attendance code makes of it and not just the column's text.
    EXPECT_TRUE(AttendanceLedger(db_.db()).is_clocked_out_on(id, now().date()));
    EXPECT_TRUE(prompts_.asked.back().text.contains("Employee is clocked out for today."));

    clock_->advance_seconds(600);
    db_.open_admin_session(); // ten idle minutes locked the session: the administrator unlocks again
    auto second = open(id);
    // The stored "Left" reverses the offer: a person who is out is offered the return to the
    // floor.
    EXPECT_EQ(second->status_box()->currentText(), "Present (Mark Active & On-Floor)");
    apply(*second, "Excused / Present (Excused)", "came back");
    row = today_of(id);
    EXPECT_EQ(row.status, "Present (Excused)");
    // The return empties the clock-out, and the last sighting becomes 10:10:00, the 600 seconds
    // after 10:00:00.
    EXPECT_EQ(row.check_out, "");
    EXPECT_EQ(row.last_seen, "10:10:00");
    // The new entry follows the old one on its own line. It is signed "Admin" because the name
    // Maria was typed into the first dialog only.
    EXPECT_EQ(row.alteration_reason, "[2026-12-16 10:00 by Maria] Changed to 'Left': went home\n"
                                     "[2026-12-16 10:10 by Admin] Changed to 'Present (Excused)': came back");
    EXPECT_FALSE(AttendanceLedger(db_.db()).is_clocked_out_on(id, now().date()));
    // The sighting engine takes the person back and keeps the excused status.
    AttendanceLedger(db_.db()).record_sighting(id, "Lobby");
    EXPECT_EQ(today_of(id).status, "Present (Excused)");
}

TEST_F(AlterStatusTest, AbsentWithTheClearBoxTickedStoresNoClockOut)
{
    const auto id = add_person("E1", "Ada");
    auto dialog = open(id);
    dialog->status_box()->setCurrentText("Absent");
    // Ticked by hand, as choosing Absent leaves the box alone. The ticked box outranks the
    // 11:00:00 typed next, so an empty clock-out is stored.
    dialog->clear_box()->setChecked(true);
    dialog->clock_out_edit()->setText("11:00:00");
    dialog->reason_edit()->setPlainText("sick");
    dialog->apply_button()->click();
    EXPECT_EQ(today_of(id).check_out, "");
    EXPECT_EQ(today_of(id).status, "Absent");
}

// Each case breaks one rule: a reason made of blanks, an hour and minute out of range, text that
// is no time, and a bad clock-out beside a good clock-in.
TEST_F(AlterStatusTest, NoReasonOrAnUnreadableTimeStoresNothing)
{
    const auto id = add_person("E1", "Ada");
    struct Case {
        const char* item;
        const char* in;
        const char* out;
        const char* reason;
        const char* title;
    };
    const Case cases[] = {
        {"Late", "09:00:00", "", "   ", "Audit Reason Required"},
        {"Late", "25:99", "", "typo", "Invalid Time"},
        {"Late", "abc", "", "typo", "Invalid Time"},
        {"Left (Clock Out / Departed)", "09:00:00", "17:61", "typo", "Invalid Time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " / " + c.out);
        auto dialog = open(id);
        // Chosen before the times are typed, because a status change can overwrite the clock-out
        // field.
        dialog->status_box()->setCurrentText(c.item);
        dialog->clock_in_edit()->setText(c.in);
        dialog->clock_out_edit()->setText(c.out);
        dialog->reason_edit()->setPlainText(c.reason);
        dialog->apply_button()->click();
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(prompts_.asked.back().kind, "warn");
        EXPECT_EQ(prompts_.asked.back().title, c.title);
        // Checked after each case, which also means that the next dialog again opens for a person
        // without a row.
        EXPECT_EQ(scalar("SELECT count(*) FROM attendance"), "0");
    }
    // The prompts pile up over the whole loop, so the front one belongs to the first case, the
    // missing reason.
    EXPECT_EQ(prompts_.asked.front().text, "You must provide an administrative reason to alter attendance records.");

    // A time written short is stored in the ledger's own form.
    auto dialog = open(id);
    dialog->clock_in_edit()->setText("9:5");
    apply(*dialog, "Present (Mark Active & On-Floor)", "typed short");
    EXPECT_EQ(today_of(id).first_seen, "09:05:00");
    // A new Present row starts with 60 active seconds, whatever the clock-in; the new Late row in
    // the earlier test starts with 0.
    EXPECT_EQ(today_of(id).total_active_seconds, 60);
}

TEST_F(AlterStatusTest, TheDialogShowsTodaysStateAndTheEarlierLog)
{
    const auto id = add_person("E1", "Ada", "Finance", "");
    // No check_out is set, so the dialog shows the last sighting, 09:45:00, in its place. The 61
    // active seconds test the padding: 1m 01s.
    put_row(id, {.status = "On Break", .first_seen = "08:30:00", .last_seen = "09:45:00", .active = 61,
                 .reason = "[2026-12-16 09:00 by Admin] Changed to 'Present': <b>ok</b>"});
    auto dialog = open(id);
    EXPECT_EQ(dialog->status_box()->currentText(), "Left (Clock Out / Departed)");
    QStringList texts;
    // Gathers the text of every label at any depth, so the checks depend on the wording and not on
    // the layout.
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        texts << label->text();
    // The empty role given to add_person is shown as "Staff".
    EXPECT_TRUE(texts.contains("Finance • Staff • Clearance Level 1"));
    EXPECT_TRUE(texts.contains("Check-In: 08:30:00  |  Check-Out: 09:45:00  |  Active Dwell: 1m 01s"));
    EXPECT_TRUE(texts.contains("Previous Audit Log:"));
    // The tags come back exactly as stored, so the log text reaches the label unaltered.
    EXPECT_TRUE(texts.contains("[2026-12-16 09:00 by Admin] Changed to 'Present': <b>ok</b>"));
    dialog->reject();
    EXPECT_EQ(today_of(id).status, "On Break") << "Cancel writes nothing";
}

} // namespace
} // namespace qv::test
