// The directory's actions: enrol and edit, delete, reset today's attendance,
// alter a status, open the monthly report, locate on camera.

#include "attendance/current_shift_day.h"
#include "database/db_manager.h"
#include "ui/directory/admin_alter_status_dialog.h"
#include "ui/directory/employee_enroll_dialog.h"
#include "ui/directory/employee_id_card.h"
#include "ui/directory/employees_tab.h"
#include "ui/directory/individual_report_dialog.h"
#include "ui/evidence/evidence_dialog.h"
#include "database/admin_change.h"
#include "ui/shell/admin_gate.h"
#include "ui/shell/user_prompts.h"
#include "utils/log.h"
#include "video/multi_stream_manager.h"

#include <QDialog>
#include <QTableWidget>

namespace qv {

namespace {

// The id after the last "#" of a pick-list item "{name} ({code}) — #{id}".
std::optional<qint64> id_of_item(const QString& item)
{
    // The last "#" is searched for because a name or code may hold one of its own: "Ann #2 (E-07)
    // — #15" gives 15, where the first "#" would leave text that does not parse.
    const int hash = item.lastIndexOf(QLatin1Char('#'));
    if (hash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 id = item.mid(hash + 1).trimmed().toLongLong(&ok);
    // A tail that is not a number gives no id. The conversion itself returns 0 on failure, which a
    // caller would otherwise take for a person's id.
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

void EmployeesTab::_report_database_error(const std::exception& error)
{
    log_line("EmployeesTab", std::string("Database error: ") + error.what());
    prompts_->critical(this, QStringLiteral("Database Error"), QString::fromUtf8(error.what()));
}

void EmployeesTab::_open_enroll_dialog(const Employee* employee)
{
    // The id is carried into the callback instead of the pointer, which points into all_employees_
    // and does not outlive a reload. A null employee leaves it empty, meaning a new enrolment.
    const std::optional<qint64> id = employee ? employee->id : std::nullopt;
    run_as_admin(this, db_, *prompts_, [this, id] {
        // Found again: the list may have been reloaded while the PIN was checked.
        const Employee* current = id ? _find_employee(*id) : nullptr;
        // An edit whose person has gone stops here. Going on with a null current would open the
        // dialog with no person, and the edit would become an enrolment.
        if (id && !current)
            return;
        // The dialog is given a copy of the person, so a reload of the list while it is open
        // cannot pull the data from under it.
        EmployeeEnrollDialog dialog(db_, face_engine_, *prompts_, current_mode_,
                                    current ? std::optional<Employee>(*current) : std::nullopt, this);
        if (prompts_->run_dialog(dialog) == QDialog::Accepted)
            reload_employees();
    });
}

void EmployeesTab::_on_edit(qint64 employee_id)
{
    // An unknown id must end here: passed on as null, it would be read by _open_enroll_dialog as a
    // request to enrol someone new.
    if (const Employee* employee = _find_employee(employee_id))
        _open_enroll_dialog(employee);
}

void EmployeesTab::_on_delete(qint64 employee_id)
{
    run_as_admin(this, db_, *prompts_, [this, employee_id] { _delete_unlocked(employee_id); });
}

void EmployeesTab::_delete_unlocked(qint64 employee_id)
{
    const Employee* employee = _find_employee(employee_id);
    // A person no longer in the list is still named in the question by number, "#17" for id 17.
    const QString name =
        employee ? QString::fromStdString(employee->name) : QStringLiteral("#%1").arg(employee_id);
    if (!prompts_->ask_yes_no(this, QStringLiteral("Confirm Deletion"),
                              QStringLiteral("Are you sure you want to remove '%1' and all associated "
                                             "attendance/biometric records?")
                                  .arg(name)))
        return;
    // The question may have stood open for a long time, so administrator access is checked again
    // just before the write.
    if (!admin_still_open(this, db_, *prompts_))
        return;
    // The portrait file stays on disk: it may be the only copy the operator has.
    try {
        // The deletion and its audit entry share one change. The commit is reached when both have
        // gone through; an exception from either skips it and leaves the page as it was.
        AdminChange change(db_);
        db_.delete_employee(employee_id);
        change.record("Person deleted",
                      employee ? employee->code + " " + employee->name : "#" + std::to_string(employee_id), "");
        change.commit();
    } catch (const std::exception& error) {
        _report_database_error(error);
        return;
    }
    reload_employees();
}

void EmployeesTab::_on_reset_today()
{
    AdminWording wording;
    wording.ask_title = QStringLiteral("Admin Verification Required");
    wording.ask_label = QStringLiteral("Enter Admin Security PIN to confirm attendance reset for today:");
    wording.denied_title = QStringLiteral("Access Denied");
    wording.denied_text = QStringLiteral("Incorrect Admin Security PIN. Today's attendance reset has been rejected.");
    run_as_admin(this, db_, *prompts_, [this] { _reset_today_unlocked(); }, wording);
}

void EmployeesTab::_reset_today_unlocked()
{
    const bool confirmed = prompts_->ask_yes_no(
        this, QStringLiteral("Confirm Today's Attendance Reset"),
        QStringLiteral("Are you sure you want to reset all attendance records for today?\n\n"
                       "• Clears all today's clock-ins, dwell times, and presence states\n"
                       "• Flushes live camera tracking and requires personnel to be re-sighted to clock in\n"
                       "• Marks all personnel cards as Away / Offline"),
        /*default_no=*/true);
    // Access is checked again after a yes, as in _delete_unlocked; a no returns without that
    // check.
    if (!confirmed || !admin_still_open(this, db_, *prompts_))
        return;

    // Declared outside the try block because the closing message reports it too.
    int count = 0;
    try {
        AdminChange change(db_);
        count = reset_current_shift_days(db_);
        change.record("Today's attendance reset", std::to_string(count) + " records", "0 records");
        change.commit();
    } catch (const std::exception& error) {
        _report_database_error(error);
        return;
    }
    // Live state is cleared after the commit, so a failed write leaves tracks and cards in step
    // with the records that still stand. streams_ may be null, and then there are no tracks to
    // reset.
    if (streams_)
        streams_->reset_all_camera_tracks();
    for (auto& [id, shown] : cards_map_)
        shown->set_detected(false, nullptr, "12h");
    // The cards were just blanked by hand; the poll and the table refresh then read the stored
    // state again, before the message opens, so the operator sees the page already reset behind
    // it.
    _poll_live_tracking();
    _refresh_table();
    prompts_->inform(this, QStringLiteral("Attendance Reset Confirmed"),
                     QStringLiteral("Successfully reset today's attendance (%1 records cleared).\nAll personnel must "
                                    "now be sighted by the camera to register new check-ins.")
                         .arg(count));
}

std::optional<qint64> EmployeesTab::_choose_person_for_alteration()
{
    // A row selected in the roster answers the question without a pick list. Column 0 holds the id
    // as text, and with several rows selected the first one counts.
    const auto selected = table_->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        if (const QTableWidgetItem* id = table_->item(selected.first().row(), 0))
            return id->text().toLongLong();
    }
    // The labels must keep the id after the last "#", because id_of_item reads it back from the
    // chosen text: "Ann Lee (E-07) — #15" returns 15. People without an id are left out, having
    // nothing to read back.
    QStringList items;
    for (const Employee& employee : all_employees_)
        if (employee.id)
            items << QStringLiteral("%1 (%2) — #%3")
                         .arg(QString::fromStdString(employee.name), QString::fromStdString(employee.code))
                         .arg(*employee.id);
    if (items.isEmpty()) {
        prompts_->inform(this, QStringLiteral("No Employees"), QStringLiteral("No enrolled personnel found."));
        return std::nullopt;
    }
    const auto chosen =
        prompts_->ask_item(this, QStringLiteral("Select Employee for Status Alteration"),
                           QStringLiteral("Choose employee to alter attendance / presence status:"), items);
    if (!chosen)
        return std::nullopt;
    return id_of_item(*chosen);
}

void EmployeesTab::_on_alter_status_toolbar()
{
    // A cancelled choice ends the action before any PIN is asked for.
    if (const auto id = _choose_person_for_alteration())
        _on_alter_status(*id);
}

void EmployeesTab::_on_alter_status(qint64 employee_id)
{
    AdminWording wording;
    wording.ask_label = QStringLiteral("Enter Admin Security PIN / Password to modify attendance status:");
    wording.denied_title = QStringLiteral("Access Denied");
    wording.denied_text =
        QStringLiteral("Incorrect Admin Security PIN!\n\nStatus alteration requires administrative clearance.");
    wording.denied_as_warning = true;
    run_as_admin(
        this, db_, *prompts_,
        [this, employee_id] {
            // Looked up by id after the PIN check, for the same reason as in _open_enroll_dialog:
            // the list may have changed meanwhile.
            const Employee* employee = _find_employee(employee_id);
            if (!employee)
                return;
            try {
                AdminAlterStatusDialog dialog(*employee, db_, *prompts_, current_mode_, this);
                if (prompts_->run_dialog(dialog) == QDialog::Accepted)
                    reload_employees();
            } catch (const std::exception& error) {
                _report_database_error(error);
            }
        },
        wording);
}

void EmployeesTab::_open_report(qint64 employee_id)
{
    // Construction belongs inside the try block: the dialog's constructor already reads the person
    // and the month from the database.
    try {
        IndividualReportDialog dialog(db_, employee_id, *prompts_, current_mode_, this);
        prompts_->run_dialog(dialog);
    } catch (const std::exception& error) {
        _report_database_error(error);
    }
}

void EmployeesTab::_open_evidence(qint64 employee_id)
{
    const auto found = cards_map_.find(employee_id);
    // A card without an attendance row to show evidence for makes the request a no-op; this test
    // also allows the dereference below.
    if (found == cards_map_.end() || !found->second->evidence_attendance())
        return;
    const EmployeeIdCard& card = *found->second;
    // The record may be absent even when evidence exists, and the date is then passed on empty.
    const auto& record = card.current_attendance();
    show_evidence(this, db_, *prompts_,
                  {*card.evidence_attendance(), QString::fromStdString(card.employee().name),
                   record ? QString::fromStdString(record->date) : QString()});
}

void EmployeesTab::_on_locate(const QString& camera_name)
{
    if (!camera_name.isEmpty())
        emit locate_camera_requested(camera_name);
}

} // namespace qv
