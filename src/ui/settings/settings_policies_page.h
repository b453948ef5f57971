#pragma once
// The admin policies category, behind the administrator session: the default
// shift (through the attendance engine), the list of the site's shifts with
// add, edit and delete, each department's default shift, the late and gaze
// policies and
// a new PIN (stored hashed by the database). The PIN typed here opens the
// one session of the console; "Lock Clearance" locks it for every page.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimeEdit;

namespace qv {

class DatabaseManager;
class UserPrompts;

class SettingsPoliciesPage : public QWidget
{
    Q_OBJECT

public:
    using PromptsSource = std::function<UserPrompts&()>;
    SettingsPoliciesPage(DatabaseManager& db, PromptsSource prompts, QWidget* parent);

    // Shows the policies while the session is open, the PIN field otherwise.
    void show_session(bool open);
    // Re-reads the administrators' trail into its list.
    void refresh_audit();
    QTableWidget* audit_table() const { return audit_table_; }
    // The site's shifts, the default one first; refreshed after every change.
    QTableWidget* shifts_table() const { return shifts_table_; }
    QPushButton* add_shift_button() const { return add_shift_button_; }
    QPushButton* edit_shift_button() const { return edit_shift_button_; }
    QPushButton* delete_shift_button() const { return delete_shift_button_; }
    // Each department people work in with the shift it follows; refreshed
    // with the shifts and whenever the page is shown.
    QTableWidget* department_shifts_table() const { return department_shifts_table_; }
    QPushButton* set_department_shift_button() const { return set_department_shift_button_; }

    QWidget* locked_panel() const { return locked_panel_; }
    QWidget* policy_panel() const { return policy_panel_; }
    QLineEdit* pin_edit() const { return pin_edit_; }
    QPushButton* unlock_button() const { return unlock_button_; }
    QLineEdit* shift_name_edit() const { return shift_name_edit_; }
    QTimeEdit* start_edit() const { return start_edit_; }
    QTimeEdit* end_edit() const { return end_edit_; }
    QSpinBox* grace_spin() const { return grace_spin_; }
    QDoubleSpinBox* half_day_spin() const { return half_day_spin_; }
    QDoubleSpinBox* overtime_spin() const { return overtime_spin_; }
    QSpinBox* lates_spin() const { return lates_spin_; }
    QSpinBox* gaze_spin() const { return gaze_spin_; }
    QLineEdit* new_pin_edit() const { return new_pin_edit_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* lock_button() const { return lock_button_; }

    void _unlock();
    void _save_policies();
    // Writes the policies (and new_pin unless empty) as one administrator change.
    void _store_policies(const QString& new_pin);
    void _lock();
    void _add_shift();
    void _edit_shift();
    void _delete_shift();
    void _set_department_shift();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _build_locked_panel(QWidget* parent);
    QWidget* _build_policy_panel(QWidget* parent);
    void _show_unlocked(bool unlocked);
    QWidget* _build_shift_list(QWidget* parent);
    void _refresh_shifts();
    // The default shift's fields on the form, as stored.
    void _show_default_shift();
    // The id of the selected shift row; nullopt with no selection.
    std::optional<std::int64_t> _selected_shift() const;
    QWidget* _build_department_list(QWidget* parent);
    void _refresh_departments();

    DatabaseManager& db_;
    PromptsSource prompts_;
    QWidget* locked_panel_ = nullptr;
    QWidget* policy_panel_ = nullptr;
    QLineEdit* pin_edit_ = nullptr;
    QPushButton* unlock_button_ = nullptr;
    QLineEdit* shift_name_edit_ = nullptr;
    QTimeEdit* start_edit_ = nullptr;
    QTimeEdit* end_edit_ = nullptr;
    QSpinBox* grace_spin_ = nullptr;
    QDoubleSpinBox* half_day_spin_ = nullptr;
    QDoubleSpinBox* overtime_spin_ = nullptr;
    QSpinBox* lates_spin_ = nullptr;
    QSpinBox* gaze_spin_ = nullptr;
    QLineEdit* new_pin_edit_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* lock_button_ = nullptr;
    QTableWidget* audit_table_ = nullptr;
    QTableWidget* shifts_table_ = nullptr;
    QPushButton* add_shift_button_ = nullptr;
    QPushButton* edit_shift_button_ = nullptr;
    QPushButton* delete_shift_button_ = nullptr;
    QTableWidget* department_shifts_table_ = nullptr;
    QPushButton* set_department_shift_button_ = nullptr;
};

} // namespace qv
