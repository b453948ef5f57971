/*
 * Shows one of two panels, a PIN prompt or the policy editors, depending on whether the
 * administrator session is open. Showing the editors refills the shift, department and audit
 * tables. Actions that write first ask admin_still_open, make the change and its trail entry
 * inside one AdminChange with commit() last, and then reload the tables. The default shift appears
 * twice, in the form's own fields and in the shift list, so a change made through one has to be
 * carried over to the other.
 */
#include "ui/settings/settings_policies_page.h"

#include "database/admin_change.h"
#include "ui/shell/admin_gate.h"

#include "database/db_manager.h"
#include "database/shift_store.h"
#include "settings/setting_values.h"
#include "ui/widgets/settings_card.h"
#include "ui/settings/settings_store.h"
#include "ui/settings/shift_edit_dialog.h"
#include "ui/shell/user_prompts.h"
#include "utils/log.h"
#include "utils/text.h"
#include "utils/time_format.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace qv {

namespace {

// One line per save for the administrators' trail.
std::string shift_summary(const ShiftSchedule& shift)
{
    // Also serves as the test for a change: callers compare the text before and after and record
    // nothing if both are equal. A new shift field that should reach the trail must be added here.
    // A result starts like "Day 09:00-17:00, grace 15 min".
    return shift.shift_name + " " + shift.start_time + "-" + shift.end_time + ", grace " +
           std::to_string(shift.grace_period_mins) + " min, half day " + decimal_text(shift.half_day_hours) +
           " h, overtime " + decimal_text(shift.overtime_hours) + " h";
}

// Keeps a time editor usable when the stored text does not parse as a time of day; the fallback is
// shown instead.
QTime time_or(const std::string& text, QTime fallback)
{
    const auto parsed = parse_time_of_day(text);
    return parsed ? *parsed : fallback;
}

// A read-only table whose rows are picked one at a time for the buttons below it.
QTableWidget* row_picker_table(const QStringList& headings, QWidget* parent)
{
    auto* table = new QTableWidget(0, static_cast<int>(headings.size()), parent);
    table->setHorizontalHeaderLabels(headings);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With at most one row selected, the callers can take the first selected row without looking
    // further.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// How the department list, its pick list and the trail name a department's shift.
QString site_default_text(const std::vector<ShiftRecord>& shifts)
{
    // Takes the first shift in the list as the default one, so the list has to arrive with the
    // default in front. An empty list gives empty brackets.
    return QStringLiteral("Site default (%1)")
        .arg(shifts.empty() ? QString() : QString::fromStdString(shifts.front().schedule.shift_name));
}

// Gives texts such as "Night (22:00-06:00)". The three values go into a single arg() call, so a
// percent sign in a shift's name is not mistaken for a placeholder.
QString shift_choice_text(const ShiftRecord& shift)
{
    return QStringLiteral("%1 (%2-%3)").arg(QString::fromStdString(shift.schedule.shift_name),
                                            QString::fromStdString(shift.schedule.start_time),
                                            QString::fromStdString(shift.schedule.end_time));
}

// A department without a shift of its own, or with an id that is not in the list, is shown as
// following the site default.
QString department_shift_text(const std::vector<ShiftRecord>& shifts, std::optional<std::int64_t> shift_id)
{
    if (shift_id)
        for (const ShiftRecord& shift : shifts)
            if (shift.id == *shift_id)
                return shift_choice_text(shift);
    return site_default_text(shifts);
}

} // namespace

// Builds both panels before choosing between them, because _show_unlocked uses both and fills the
// tables inside the policy panel. A page created while the session is already open starts
// unlocked.
SettingsPoliciesPage::SettingsPoliciesPage(DatabaseManager& db, PromptsSource prompts, QWidget* parent)
    : QWidget(parent), db_(db), prompts_(std::move(prompts))
{
    setObjectName(QStringLiteral("settingsPoliciesPage"));
    QVBoxLayout* column = nullptr;
    make_settings_scroll(this, &column);
    SettingsCard card = make_settings_card(
        QStringLiteral("Admin Attendance & Clearance Policies"),
        QStringLiteral("Clearance-protected controls for office hours, late thresholds, and gaze checkout timing."),
        this);
    card.body->addWidget(_build_locked_panel(card.frame));
    card.body->addWidget(_build_policy_panel(card.frame));
    column->addWidget(card.frame);
    column->addStretch(1);
    _show_unlocked(db_.admin_session().is_open());
}

// Brings the panels in line with a session that was opened or closed elsewhere; it does not change
// the session itself.
void SettingsPoliciesPage::show_session(bool open)
{
    _show_unlocked(open);
}

// The button and the Return key in the PIN field both lead to _unlock.
QWidget* SettingsPoliciesPage::_build_locked_panel(QWidget* parent)
{
    locked_panel_ = new QFrame(parent);
    locked_panel_->setObjectName(QStringLiteral("lockedPanel"));
    locked_panel_->setStyleSheet(QStringLiteral("#lockedPanel { border: 1px dashed #D97706; border-radius: 8px; }"));
    auto* row = new QHBoxLayout(locked_panel_);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(new QLabel(QStringLiteral("Admin Security PIN Required to view and alter policies:"), locked_panel_));
    pin_edit_ = new QLineEdit(locked_panel_);
    pin_edit_->setEchoMode(QLineEdit::Password);
    pin_edit_->setPlaceholderText(QStringLiteral("Enter Admin PIN..."));
    pin_edit_->setFixedWidth(140);
    pin_edit_->setMaxLength(256);
    unlock_button_ = new QPushButton(QStringLiteral("Unlock Clearance"), locked_panel_);
    unlock_button_->setStyleSheet(QStringLiteral("QPushButton { background-color: #D97706; color: white; border: none;"
                                                 " font-weight: bold; }"));
    row->addWidget(pin_edit_);
    row->addWidget(unlock_button_);
    row->addStretch(1);
    connect(unlock_button_, &QPushButton::clicked, this, &SettingsPoliciesPage::_unlock);
    connect(pin_edit_, &QLineEdit::returnPressed, this, &SettingsPoliciesPage::_unlock);
    return locked_panel_;
}

// Creates the editors and fills them from the stored default shift and settings. If the shift
// cannot be read, the error is logged and the built-in values of ShiftSchedule are shown. Later
// unlocks refresh the tables but not these fields; after an edit of the default shift,
// _show_default_shift fills them again.
QWidget* SettingsPoliciesPage::_build_policy_panel(QWidget* parent)
{
    ShiftSchedule schedule;
    try {
        schedule = db_.get_shift_schedule();
    } catch (const std::exception& error) {
        log_line("SettingsTab", std::string("Shift schedule not read: ") + error.what());
    }
    policy_panel_ = new QWidget(parent);
    auto* form = new QFormLayout(policy_panel_);
    form->setContentsMargins(0, 0, 0, 0);
    shift_name_edit_ = new QLineEdit(QString::fromStdString(schedule.shift_name), policy_panel_);
    shift_name_edit_->setFixedWidth(260);
    shift_name_edit_->setMaxLength(120);
    form->addRow(QStringLiteral("Shift Schedule Name:"), shift_name_edit_);
    // The 09:00 here and the 17:00 for the end time are repeated in _show_default_shift; keep both
    // places the same.
    start_edit_ = shift_time_edit(schedule.start_time, QTime(9, 0), policy_panel_);
    form->addRow(QStringLiteral("Standard Shift Start Time:"), start_edit_);
    grace_spin_ = new QSpinBox(policy_panel_);
    // The range must be set before the value. A new spin box ends at 99, so a stored grace period
    // of 110 would be cut to 99 if the order were swapped.
    grace_spin_->setRange(0, 120);
    grace_spin_->setSuffix(QStringLiteral(" minutes"));
    grace_spin_->setValue(schedule.grace_period_mins);
    form->addRow(QStringLiteral("Late Arrival Grace Period:"), grace_spin_);
    end_edit_ = shift_time_edit(schedule.end_time, QTime(17, 0), policy_panel_);
    form->addRow(QStringLiteral("Standard Shift End Time:"), end_edit_);
    half_day_spin_ = shift_hours_spin(12.0, schedule.half_day_hours, policy_panel_);
    form->addRow(QStringLiteral("Half-Day Minimum Duration:"), half_day_spin_);
    overtime_spin_ = shift_hours_spin(16.0, schedule.overtime_hours, policy_panel_);
    form->addRow(QStringLiteral("Overtime Trigger Threshold:"), overtime_spin_);
    form->addRow(QStringLiteral("Site Shifts:"), _build_shift_list(policy_panel_));
    form->addRow(QStringLiteral("Department Default Shifts:"), _build_department_list(policy_panel_));
    lates_spin_ = new QSpinBox(policy_panel_);
    // The limits come from the setting's own definition, so the editor follows if they change.
    lates_spin_->setRange(static_cast<int>(setting::kMaxAcceptableLates.min),
                          static_cast<int>(setting::kMaxAcceptableLates.max));
    lates_spin_->setValue(static_cast<int>(stored_number(db_, setting::kMaxAcceptableLates)));
    form->addRow(QStringLiteral("Max Acceptable Late Days / Month:"), lates_spin_);
    gaze_spin_ = new QSpinBox(policy_panel_);
    // A stored value outside the range is shown as the nearest limit, so 15 appears as 10, and the
    // next save stores the value shown.
    gaze_spin_->setRange(2, 10);
    gaze_spin_->setValue(static_cast<int>(stored_number(db_, setting::kGazeCheckoutSeconds)));
    form->addRow(QStringLiteral("Gaze Auto Check-Out Duration (Seconds):"), gaze_spin_);
    // Starts empty and is never filled with the present PIN. _save_policies takes an empty field
    // to mean that the PIN stays.
    new_pin_edit_ = new QLineEdit(policy_panel_);
    new_pin_edit_->setEchoMode(QLineEdit::Password);
    new_pin_edit_->setPlaceholderText(QStringLiteral("Leave blank to keep current PIN..."));
    new_pin_edit_->setFixedWidth(200);
    new_pin_edit_->setMaxLength(256);
    form->addRow(QStringLiteral("Change Admin Security PIN:"), new_pin_edit_);
    auto* buttons = new QHBoxLayout();
    save_button_ = new QPushButton(QStringLiteral("Save Admin Policies"), policy_panel_);
    save_button_->setStyleSheet(QStringLiteral("QPushButton { background-color: #059669; color: white; border: none;"
                                               " font-weight: bold; }"));
    lock_button_ = new QPushButton(QStringLiteral("Lock Clearance"), policy_panel_);
    buttons->addWidget(save_button_);
    buttons->addWidget(lock_button_);
    buttons->addStretch(1);
    form->addRow(buttons);
    // refresh_audit fills the five columns by position, so the headings and its list of fields
    // must keep the same order.
    audit_table_ = new QTableWidget(0, 5, policy_panel_);
    audit_table_->setObjectName(QStringLiteral("adminAuditTable"));
    audit_table_->setHorizontalHeaderLabels({QStringLiteral("When"), QStringLiteral("Who"), QStringLiteral("Change"),
                                             QStringLiteral("Before"), QStringLiteral("After")});
    audit_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    audit_table_->verticalHeader()->hide();
    audit_table_->horizontalHeader()->setStretchLastSection(true);
    audit_table_->setMinimumHeight(160);
    form->addRow(QStringLiteral("Recent Administrator Changes:"), audit_table_);
    connect(save_button_, &QPushButton::clicked, this, &SettingsPoliciesPage::_save_policies);
    connect(lock_button_, &QPushButton::clicked, this, &SettingsPoliciesPage::_lock);
    return policy_panel_;
}

// Builds the shift table with its three buttons. The headings have to match the order of the cells
// made in _refresh_shifts.
QWidget* SettingsPoliciesPage::_build_shift_list(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    shifts_table_ = row_picker_table({QStringLiteral("Shift"), QStringLiteral("Start"), QStringLiteral("End"),
                                      QStringLiteral("Grace"), QStringLiteral("Half Day"), QStringLiteral("Overtime")},
                                     box);
    shifts_table_->setObjectName(QStringLiteral("shiftsTable"));
    shifts_table_->setMinimumHeight(140);
    column->addWidget(shifts_table_);
    auto* buttons = new QHBoxLayout();
    add_shift_button_ = new QPushButton(QStringLiteral("Add Shift"), box);
    edit_shift_button_ = new QPushButton(QStringLiteral("Edit Shift"), box);
    delete_shift_button_ = new QPushButton(QStringLiteral("Delete Shift"), box);
    for (QPushButton* button : {add_shift_button_, edit_shift_button_, delete_shift_button_})
        buttons->addWidget(button);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(add_shift_button_, &QPushButton::clicked, this, &SettingsPoliciesPage::_add_shift);
    connect(edit_shift_button_, &QPushButton::clicked, this, &SettingsPoliciesPage::_edit_shift);
    connect(delete_shift_button_, &QPushButton::clicked, this, &SettingsPoliciesPage::_delete_shift);
    return box;
}

// Reloads the shift table and then the department table. A failed read is logged and leaves the
// shift table without rows.
void SettingsPoliciesPage::_refresh_shifts()
{
    std::vector<ShiftRecord> shifts;
    try {
        shifts = list_shifts(db_);
    } catch (const std::exception& error) {
        log_line("SettingsTab", std::string("Shifts not read: ") + error.what());
    }
    // Rows that remain keep their old items until setItem replaces them below; the table deletes
    // an item when it is replaced.
    shifts_table_->setRowCount(static_cast<int>(shifts.size()));
    int row = 0;
    for (const ShiftRecord& shift : shifts) {
        const ShiftSchedule& s = shift.schedule;
        // The suffix is for display only. The row is identified by the id stored with its cells,
        // not by this text.
        const QString name = QString::fromStdString(s.shift_name) +
                             (shift.id == kDefaultShiftId ? QStringLiteral(" (default)") : QString());
        // Comparing the texts works because times are written with two-digit hours, so their
        // alphabetical order is their order in the day. "06:00" is not after "22:00", so that
        // shift ends the next day; equal times count as the next day too, while 09:00 to 17:00
        // does not.
        const QString end = QString::fromStdString(s.end_time) +
                            (s.end_time <= s.start_time ? QStringLiteral(" (next day)") : QString());
        const QStringList cells{name,
                                QString::fromStdString(s.start_time),
                                end,
                                QStringLiteral("%1 min").arg(s.grace_period_mins),
                                QStringLiteral("%1 h").arg(s.half_day_hours, 0, 'f', 1),
                                QStringLiteral("%1 h").arg(s.overtime_hours, 0, 'f', 1)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Stores the id as the type that toLongLong in _selected_shift reads back. All cells
            // of the row carry it, though that method looks at the first.
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(shift.id));
            shifts_table_->setItem(row, column, item);
        }
        ++row;
    }
    shifts_table_->resizeColumnsToContents();
    // A shift renamed or deleted changes what the departments show.
    _refresh_departments();
}

// Returns the id behind the selected row, or nothing if no row is selected. Callers must handle
// the empty case before using it.
std::optional<std::int64_t> SettingsPoliciesPage::_selected_shift() const
{
    const auto selected = shifts_table_->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return std::nullopt;
    return shifts_table_->item(selected.first().row(), 0)->data(Qt::UserRole).toLongLong();
}

// Copies the stored default shift into the form. Without this after an edit through the list, the
// form would still hold the old values, and the next save of the policies would write them back
// over the edit. A failed read is not caught here and goes to the caller.
void SettingsPoliciesPage::_show_default_shift()
{
    const ShiftSchedule schedule = db_.get_shift_schedule();
    shift_name_edit_->setText(QString::fromStdString(schedule.shift_name));
    start_edit_->setTime(time_or(schedule.start_time, QTime(9, 0)));
    end_edit_->setTime(time_or(schedule.end_time, QTime(17, 0)));
    grace_spin_->setValue(schedule.grace_period_mins);
    half_day_spin_->setValue(schedule.half_day_hours);
    overtime_spin_->setValue(schedule.overtime_hours);
}

// Checks the session, lets the user fill in the dialog, then stores the shift and its trail entry
// together. If the session is no longer open, the page returns to the PIN panel before any dialog
// appears.
void SettingsPoliciesPage::_add_shift()
{
    if (!admin_still_open(this, db_, prompts_())) {
        _show_unlocked(false);
        return;
    }
    // The dialog opens with an empty name and a night shift from 22:00 to 06:00 with 15 minutes of
    // grace.
    ShiftEditDialog dialog(QStringLiteral("Add Shift"), ShiftSchedule{"", "22:00", "06:00", 15, 4.0, 8.0}, this);
    if (prompts_().run_dialog(dialog) != QDialog::Accepted)
        return;
    try {
        AdminChange change(db_);
        const std::int64_t id = add_shift(db_, dialog.shift());
        // The shift is read back by its new id, so the trail describes what was stored and not
        // what was typed.
        change.record("Shift added", "", shift_summary(find_shift(db_, id)->schedule));
        change.commit();
    } catch (const std::exception& error) {
        prompts_().critical(this, QStringLiteral("Save Failed"),
                            QStringLiteral("The shift could not be added: %1").arg(error.what()));
        return;
    }
    _refresh_shifts();
    refresh_audit();
}

// Works on the selected shift as it stands in the database, not on the texts in the table, which
// may be older.
void SettingsPoliciesPage::_edit_shift()
{
    if (!admin_still_open(this, db_, prompts_())) {
        _show_unlocked(false);
        return;
    }
    const auto id = _selected_shift();
    if (!id) {
        prompts_().warn(this, QStringLiteral("No Shift Selected"), QStringLiteral("Select the shift to edit first."));
        return;
    }
    try {
        // The shift may have been deleted since the table was filled. Then the tables are
        // reloaded, which removes the stale row, and nothing is edited.
        const auto current = find_shift(db_, *id);
        if (!current)
            return _refresh_shifts();
        ShiftEditDialog dialog(QStringLiteral("Edit Shift"), current->schedule, this);
        if (prompts_().run_dialog(dialog) != QDialog::Accepted)
            return;
        // Created after the dialog closes, so no change is held open while the user is still
        // typing.
        AdminChange change(db_);
        const std::string before = shift_summary(current->schedule);
        update_shift(db_, {*id, dialog.shift()});
        const std::string after = shift_summary(find_shift(db_, *id)->schedule);
        // Accepting the dialog with the same values leaves no trail entry. The default shift is
        // recorded under the name that _store_policies uses, so both ways of editing it read alike
        // in the trail.
        if (before != after)
            change.record(*id == kDefaultShiftId ? "Shift schedule" : "Shift edited", before, after);
        change.commit();
    } catch (const std::exception& error) {
        prompts_().critical(this, QStringLiteral("Save Failed"),
                            QStringLiteral("The shift could not be saved: %1").arg(error.what()));
        return;
    }
    // Only the default shift is also shown in the form's fields, so other edits need no copy
    // there.
    if (*id == kDefaultShiftId)
        _show_default_shift();
    _refresh_shifts();
    refresh_audit();
}

// Refuses in turn a closed session, an empty selection and the default shift, and asks for
// confirmation before it deletes anything.
void SettingsPoliciesPage::_delete_shift()
{
    if (!admin_still_open(this, db_, prompts_())) {
        _show_unlocked(false);
        return;
    }
    const auto id = _selected_shift();
    if (!id) {
        prompts_().warn(this, QStringLiteral("No Shift Selected"), QStringLiteral("Select the shift to delete first."));
        return;
    }
    // Tested here so the user gets a clear explanation before any question or database work.
    if (*id == kDefaultShiftId) {
        prompts_().warn(this, QStringLiteral("Default Shift"),
                        QStringLiteral("The default shift cannot be deleted: everyone without a shift of their "
                                       "own works it."));
        return;
    }
    try {
        // Read before the deletion because the question needs the name and the trail needs the
        // full summary, neither of which could be fetched afterwards.
        const auto current = find_shift(db_, *id);
        if (!current)
            return _refresh_shifts();
        if (!prompts_().ask_yes_no(this, QStringLiteral("Delete Shift"),
                                   QStringLiteral("Delete the shift \"%1\"? Its people go back to the default shift.")
                                       .arg(QString::fromStdString(current->schedule.shift_name)),
                                   true))
            return;
        AdminChange change(db_);
        // An exception from the deletion or the record skips commit() and is reported below, and
        // the tables are not reloaded.
        delete_shift(db_, *id);
        change.record("Shift deleted", shift_summary(current->schedule), "");
        change.commit();
    } catch (const std::exception& error) {
        prompts_().critical(this, QStringLiteral("Delete Failed"),
                            QStringLiteral("The shift could not be deleted: %1").arg(error.what()));
        return;
    }
    _refresh_shifts();
    refresh_audit();
}

// Builds the table that pairs departments with their shifts, plus one button for changing the
// selected row.
QWidget* SettingsPoliciesPage::_build_department_list(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    department_shifts_table_ = row_picker_table({QStringLiteral("Department"), QStringLiteral("Shift")}, box);
    department_shifts_table_->setObjectName(QStringLiteral("departmentShiftsTable"));
    department_shifts_table_->setMinimumHeight(120);
    column->addWidget(department_shifts_table_);
    auto* buttons = new QHBoxLayout();
    set_department_shift_button_ = new QPushButton(QStringLiteral("Set Shift..."), box);
    buttons->addWidget(set_department_shift_button_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(set_department_shift_button_, &QPushButton::clicked, this, &SettingsPoliciesPage::_set_department_shift);
    // A double click does the same as the button. The signal's row and column are dropped; the
    // method reads the selection instead.
    connect(department_shifts_table_, &QTableWidget::cellDoubleClicked, this,
            &SettingsPoliciesPage::_set_department_shift);
    return box;
}

// Fills one row per department. The shift list is read as well, because a department carries just
// an id and the name and times come from the matching shift.
void SettingsPoliciesPage::_refresh_departments()
{
    std::vector<DepartmentShift> departments;
    std::vector<ShiftRecord> shifts;
    try {
        departments = department_shifts(db_);
        shifts = list_shifts(db_);
    } catch (const std::exception& error) {
        log_line("SettingsTab", std::string("Department shifts not read: ") + error.what());
    }
    department_shifts_table_->setRowCount(static_cast<int>(departments.size()));
    int row = 0;
    for (const DepartmentShift& entry : departments) {
        auto* department = new QTableWidgetItem(QString::fromStdString(entry.department));
        // _set_department_shift reads the department from this data and not from the visible text,
        // so the text could be decorated without breaking the lookup.
        department->setData(Qt::UserRole, QString::fromStdString(entry.department));
        department_shifts_table_->setItem(row, 0, department);
        department_shifts_table_->setItem(row, 1, new QTableWidgetItem(department_shift_text(shifts, entry.shift_id)));
        ++row;
    }
    department_shifts_table_->resizeColumnsToContents();
}

// Offers the shifts for the selected department and stores the pick. The session is checked twice,
// before the list opens and after it closes, and the write happens only after the second check.
void SettingsPoliciesPage::_set_department_shift()
{
    if (!admin_still_open(this, db_, prompts_())) {
        _show_unlocked(false);
        return;
    }
    const auto selected = department_shifts_table_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        prompts_().warn(this, QStringLiteral("No Department Selected"),
                        QStringLiteral("Select the department whose shift to set first."));
        return;
    }
    const QString department = department_shifts_table_->item(selected.first().row(), 0)->data(Qt::UserRole).toString();
    try {
        // Read again instead of relying on the table, so the choices match the shifts that exist
        // now.
        const std::vector<ShiftRecord> shifts = list_shifts(db_);
        // The site default first: a department on it follows the default shift as it changes.
        QStringList choices{site_default_text(shifts)};
        // Runs parallel to choices, position by position, so both must grow together. With a
        // default shift, Early and Night, the choices are site default, Early, Night and the ids
        // are none, Early's, Night's; picking Night gives index 2 and so its id.
        std::vector<std::optional<std::int64_t>> ids{std::nullopt};
        for (const ShiftRecord& shift : shifts)
            if (shift.id != kDefaultShiftId) {
                // The default shift is skipped because the first entry already stands for it.
                // Storing no id is what lets the department follow it.
                choices << shift_choice_text(shift);
                ids.push_back(shift.id);
            }
        // The department's name goes in the title, which never reads as markup.
        const auto picked = prompts_().ask_item(this, QStringLiteral("Department Shift: %1").arg(department),
                                                QStringLiteral("Default shift of the department:"), choices);
        if (!picked)
            return;
        // The prompt returns the chosen text, so its position is looked up again; -1 means the
        // text is not among the choices, and nothing is stored.
        const qsizetype index = choices.indexOf(*picked);
        // The session may have locked while the list was open.
        if (index < 0 || !admin_still_open(this, db_, prompts_()))
            return;
        const std::string name = department.toStdString();
        AdminChange change(db_);
        // Must be read before the new value is set. Both texts are made from the same shift list,
        // so they differ only if the assignment does, and an unchanged pick adds no trail entry.
        const QString before = department_shift_text(shifts, department_shift(db_, name));
        set_department_shift(db_, name, ids[static_cast<std::size_t>(index)]);
        const QString after = department_shift_text(shifts, ids[static_cast<std::size_t>(index)]);
        if (before != after)
            change.record("Department shift", name + ": " + before.toStdString(), name + ": " + after.toStdString());
        change.commit();
    } catch (const std::exception& error) {
        prompts_().critical(this, QStringLiteral("Save Failed"),
                            QStringLiteral("The department's shift could not be saved: %1").arg(error.what()));
        return;
    }
    // The shifts themselves did not change, so their table is left alone along with its selection.
    _refresh_departments();
    refresh_audit();
}

// The check asks whether the policy panel is shown within this page, so a locked page reads no
// departments when it appears.
void SettingsPoliciesPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // People enrolled meanwhile may bring new departments.
    if (policy_panel_->isVisibleTo(this))
        _refresh_departments();
}

// Swaps the two panels and, when unlocking, loads their tables. It neither opens nor locks the
// session; the callers see to that or have already asked about its state.
void SettingsPoliciesPage::_show_unlocked(bool unlocked)
{
    locked_panel_->setVisible(!unlocked);
    policy_panel_->setVisible(unlocked);
    if (unlocked) {
        _refresh_shifts();
        refresh_audit();
    }
}

// Reloads the trail table in the order the entries arrive. A failed read is logged and leaves the
// table empty, without disturbing the action that asked for the refresh.
void SettingsPoliciesPage::refresh_audit()
{
    std::vector<AdminAuditEntry> entries;
    try {
        entries = recent_admin_changes(db_);
    } catch (const std::exception& error) {
        log_line("SettingsTab", std::string("Administrator changes not read: ") + error.what());
    }
    audit_table_->setRowCount(static_cast<int>(entries.size()));
    int row = 0;
    for (const AdminAuditEntry& entry : entries) {
        int column = 0;
        // Pointers let one loop walk the five texts without copying them. Their order has to match
        // the headings set in _build_policy_panel.
        for (const std::string* text : {&entry.changed_at, &entry.actor, &entry.action, &entry.old_value,
                                        &entry.new_value})
            audit_table_->setItem(row, column++, new QTableWidgetItem(QString::fromStdString(*text)));
        ++row;
    }
}

// Takes the PIN out of the field before it is checked, so it does not stay there whatever the
// outcome. The panel switches in the function handed over, not here.
void SettingsPoliciesPage::_unlock()
{
    const QString entered = pin_edit_->text();
    pin_edit_->clear();
    start_admin_unlock(this, db_, prompts_(), entered, [this] { _show_unlocked(true); });
}

// Locks the session first, so the policy panel is not the only thing that closes: later actions
// that ask about the session are refused as well.
void SettingsPoliciesPage::_lock()
{
    db_.admin_session().lock();
    pin_edit_->clear();
    _show_unlocked(false);
}

// Checks the session and the new PIN, then hands over to _store_policies. A save without a new PIN
// goes there at once; one with a new PIN first asks for the current one.
void SettingsPoliciesPage::_save_policies()
{
    if (!admin_still_open(this, db_, prompts_())) {
        _show_unlocked(false);
        return;
    }
    // Blanks around the PIN are removed before the test, so a field holding nothing but spaces
    // counts as empty and keeps the current PIN.
    const QString new_pin = new_pin_edit_->text().trimmed();
    // Tested before anything is written, so a PIN that is not acceptable stops the whole save and
    // not just the PIN change.
    if (!new_pin.isEmpty() && !acceptable_admin_pin(new_pin.toStdString())) {
        prompts_().warn(this, QStringLiteral("Invalid PIN"),
                        QStringLiteral("The new Admin Security PIN must be %1 to %2 characters: letters, digits "
                                       "and symbols of a standard keyboard, without spaces. Nothing was saved.")
                            .arg(kMinAdminPinLength)
                            .arg(kMaxAdminPinLength));
        return;
    }
    if (new_pin.isEmpty()) {
        // An empty text tells _store_policies to leave the PIN setting untouched.
        _store_policies({});
        return;
    }
    // An open session may have been left by someone else: a new PIN needs the current one.
    const auto current = prompts_().ask_secret(this, QStringLiteral("Confirm Current PIN"),
                                               QStringLiteral("Enter the current Admin Security PIN to change it:"));
    // Cancelling the question drops the whole save, including the other policies; the form keeps
    // its contents.
    if (!current)
        return;
    AdminWording wording;
    wording.denied_text = QStringLiteral("Incorrect current Admin Security PIN! The PIN was not changed and nothing "
                                         "was saved.");
    // The new PIN is copied into the function, so it does not depend on this method's local
    // variable when the function runs.
    start_admin_unlock(this, db_, prompts_(), *current, [this, new_pin] { _store_policies(new_pin); }, wording);
}

// Writes the default shift, the two limits and, if given, the new PIN as one change. It does not
// check the session itself, so it must be reached through _save_policies.
void SettingsPoliciesPage::_store_policies(const QString& new_pin)
{
    // A blank name is replaced by the built-in name of ShiftSchedule, so the default shift is not
    // saved without one.
    QString name = shift_name_edit_->text().trimmed();
    if (name.isEmpty())
        name = QString::fromStdString(ShiftSchedule{}.shift_name);
    // The format pads the hour, so five past nine becomes "09:05". The text comparison in
    // _refresh_shifts needs this padding to tell which shifts end the next day.
    const QString start = start_edit_->time().toString(QStringLiteral("HH:mm"));
    const QString end = end_edit_->time().toString(QStringLiteral("HH:mm"));
    try {
        AdminChange change(db_);
        const std::string before = shift_summary(db_.get_shift_schedule());
        db_.save_shift_schedule(name.toStdString(), start.toStdString(), end.toStdString(), grace_spin_->value(),
                                half_day_spin_->value(), overtime_spin_->value());
        // Read back after the save so that both summaries describe stored values; equal texts mean
        // the shift did not change and no entry is recorded for it.
        const std::string after = shift_summary(db_.get_shift_schedule());
        if (before != after)
            change.record("Shift schedule", before, after);
        change.set_setting(setting::kMaxAcceptableLates, number_text(setting::kMaxAcceptableLates, lates_spin_->value()));
        change.set_setting(setting::kGazeCheckoutSeconds, std::to_string(gaze_spin_->value()));
        if (!new_pin.isEmpty())
            change.set_setting(setting::kAdminPin, new_pin.toStdString());
        // Comes after all the writes. If any of them throws, it is not reached, the user sees the
        // error and the form keeps what was entered.
        change.commit();
    } catch (const std::exception& error) {
        prompts_().critical(this, QStringLiteral("Save Failed"),
                            QStringLiteral("The admin policies could not be saved: %1").arg(error.what()));
        return;
    }
    // Cleared only once the save has gone through, so the PIN is not sent again with the next
    // save. After a failure it stays for another try.
    new_pin_edit_->clear();
    // The default shift also has a row in the shift table, and departments may show its name, so
    // both tables need the new values.
    _refresh_shifts();
    refresh_audit();
    // Each arg() call fills the lowest placeholder still open, so the calls must follow the order
    // %1 to %8. The first one fills two at once, the name and the start time.
    prompts_().inform(
        this, QStringLiteral("Admin Policies Saved"),
        QStringLiteral("Attendance and shift policies saved successfully:\n\n• Shift Name: %1\n"
                       "• Standard Start: %2 (Grace: %3m)\n• Standard End: %4\n"
                       "• Half-Day Duration: %5h | Overtime: %6h\n• Max Allowable Lates: %7 days\n"
                       "• Eye Gaze Checkout: %8 seconds")
            .arg(name, start)
            .arg(grace_spin_->value())
            .arg(end)
            .arg(half_day_spin_->value(), 0, 'f', 1)
            .arg(overtime_spin_->value(), 0, 'f', 1)
            .arg(lates_spin_->value())
            .arg(gaze_spin_->value()));
}

} // namespace qv
