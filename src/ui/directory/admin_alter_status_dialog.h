#pragma once
// AdminAlterStatusDialog: an administrator overrides one person's attendance
// for today (status, clock-in, clock-out) with a mandatory reason that is
// appended to the day's audit log. Opened by the directory after the PIN was
// verified. Times must read as times of day; they are stored as HH:MM:SS so
// the ledger's text comparisons keep working.

#include "database/models.h"
#include "ui/directory/admin_status_choice.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qv {

class DatabaseManager;
class UserPrompts;

class AdminAlterStatusDialog : public QDialog
{
    Q_OBJECT

public:
    AdminAlterStatusDialog(const Employee& employee, DatabaseManager& db, UserPrompts& prompts,
                           const QString& mode = QStringLiteral("office"), QWidget* parent = nullptr);

    const std::optional<AttendanceRecord>& current_rec() const { return current_rec_; }
    const std::string& today_str() const { return today_str_; }
    QComboBox* status_box() const { return status_box_; }
    QLineEdit* clock_in_edit() const { return clock_in_edit_; }
    QLineEdit* clock_out_edit() const { return clock_out_edit_; }
    QCheckBox* clear_box() const { return clear_box_; }
    QLineEdit* admin_edit() const { return admin_edit_; }
    QPlainTextEdit* reason_edit() const { return reason_edit_; }
    QPushButton* apply_button() const { return apply_button_; }
    QLabel* state_label() const { return state_label_; }

private:
    QWidget* _build_header();
    QWidget* _build_today();
    QWidget* _build_form();
    void _on_status_changed(const QString& item);
    void _apply();

    Employee employee_;
    DatabaseManager& db_;
    UserPrompts& prompts_;
    QString mode_;
    std::string today_str_;
    std::optional<AttendanceRecord> current_rec_;

    QComboBox* status_box_ = nullptr;
    QLineEdit* clock_in_edit_ = nullptr;
    QLineEdit* clock_out_edit_ = nullptr;
    QCheckBox* clear_box_ = nullptr;
    QLineEdit* admin_edit_ = nullptr;
    QPlainTextEdit* reason_edit_ = nullptr;
    QPushButton* apply_button_ = nullptr;
    QLabel* state_label_ = nullptr;
};

} // namespace qv
