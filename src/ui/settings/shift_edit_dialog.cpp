/*
 * Builds the form that edits one shift and turns its fields back into a ShiftSchedule. The
 * constructor fills the fields from the shift it is given, and shift() reads them again whenever
 * it is called. The dialog stores nothing itself: its buttons only accept or reject, and the
 * caller takes shift() from there.
 */
#include "ui/settings/shift_edit_dialog.h"

#include "utils/time_format.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>

namespace qv {

QTimeEdit* shift_time_edit(const std::string& text, QTime fallback, QWidget* parent)
{
    const auto parsed = parse_time_of_day(text);
    auto* edit = new QTimeEdit(parsed ? *parsed : fallback, parent);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    return edit;
}

QDoubleSpinBox* shift_hours_spin(double high, double value, QWidget* parent)
{
    auto* spin = new QDoubleSpinBox(parent);
    // A stored value outside the range is clamped: 0.5 shows as 1.0, and shift() then returns 1.0.
    spin->setRange(1.0, high);
    spin->setSingleStep(0.5);
    spin->setDecimals(1);
    spin->setSuffix(QStringLiteral(" hours"));
    spin->setValue(value);
    return spin;
}

ShiftEditDialog::ShiftEditDialog(const QString& title, const ShiftSchedule& shift, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("shiftEditDialog"));
    setWindowTitle(title);
    setModal(true);
    auto* form = new QFormLayout(this);
    name_edit_ = new QLineEdit(QString::fromStdString(shift.shift_name), this);
    // This also cuts a longer name that is already stored, so saving writes the shortened one.
    name_edit_->setMaxLength(120);
    form->addRow(QStringLiteral("Shift Name:"), name_edit_);
    start_edit_ = shift_time_edit(shift.start_time, QTime(9, 0), this);
    form->addRow(QStringLiteral("Shift Start Time:"), start_edit_);
    end_edit_ = shift_time_edit(shift.end_time, QTime(17, 0), this);
    end_edit_->setToolTip(QStringLiteral("An end before the start ends on the next day (a night shift)."));
    form->addRow(QStringLiteral("Shift End Time:"), end_edit_);
    grace_spin_ = new QSpinBox(this);
    // The range comes before the value, because a new spin box stops at 99 and would cut a stored
    // grace period of 110.
    grace_spin_->setRange(0, 120);
    grace_spin_->setSuffix(QStringLiteral(" minutes"));
    grace_spin_->setValue(shift.grace_period_mins);
    form->addRow(QStringLiteral("Late Arrival Grace Period:"), grace_spin_);
    half_day_spin_ = shift_hours_spin(12.0, shift.half_day_hours, this);
    form->addRow(QStringLiteral("Half-Day Minimum Duration:"), half_day_spin_);
    overtime_spin_ = shift_hours_spin(16.0, shift.overtime_hours, this);
    form->addRow(QStringLiteral("Overtime Trigger Threshold:"), overtime_spin_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

ShiftSchedule ShiftEditDialog::shift() const
{
    // Starts from a default schedule, so a member not set below does not carry over from the shift
    // being edited.
    ShiftSchedule shift;
    // A name of blanks only comes back empty.
    shift.shift_name = name_edit_->text().trimmed().toStdString();
    shift.start_time = start_edit_->time().toString(QStringLiteral("HH:mm")).toStdString();
    shift.end_time = end_edit_->time().toString(QStringLiteral("HH:mm")).toStdString();
    shift.grace_period_mins = grace_spin_->value();
    shift.half_day_hours = half_day_spin_->value();
    shift.overtime_hours = overtime_spin_->value();
    return shift;
}

} // namespace qv
