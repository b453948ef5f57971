#pragma once
// One shift's fields (name, start, end, grace, half day, overtime) for the
// policies page's add and edit. An end before the start crosses midnight.

#include "database/db_manager.h"

#include <QDialog>
#include <QTime>

#include <string>

class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

namespace qv {

// A shift's hours field (half day, overtime): 1 to `high` hours in half hours.
QDoubleSpinBox* shift_hours_spin(double high, double value, QWidget* parent);
// A shift's time field, showing the stored "HH:MM" or `fallback` when it does not read.
QTimeEdit* shift_time_edit(const std::string& text, QTime fallback, QWidget* parent);

class ShiftEditDialog : public QDialog
{
    Q_OBJECT

public:
    ShiftEditDialog(const QString& title, const ShiftSchedule& shift, QWidget* parent);

    ShiftSchedule shift() const;

    QLineEdit* name_edit() const { return name_edit_; }
    QTimeEdit* start_edit() const { return start_edit_; }
    QTimeEdit* end_edit() const { return end_edit_; }
    QSpinBox* grace_spin() const { return grace_spin_; }
    QDoubleSpinBox* half_day_spin() const { return half_day_spin_; }
    QDoubleSpinBox* overtime_spin() const { return overtime_spin_; }

private:
    QLineEdit* name_edit_ = nullptr;
    QTimeEdit* start_edit_ = nullptr;
    QTimeEdit* end_edit_ = nullptr;
    QSpinBox* grace_spin_ = nullptr;
    QDoubleSpinBox* half_day_spin_ = nullptr;
    QDoubleSpinBox* overtime_spin_ = nullptr;
};

} // namespace qv
