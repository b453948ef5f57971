#pragma once
// EmployeesTab: the personnel directory page. Every enrolled person as an ID
// card in a scrolling grid or as a roster row; a one-second poll of today's
// attendance turns cards on the floor, on break, clocked out or away. From
// here people are enrolled, edited and deleted, today's attendance is reset
// and a day's status is altered (both behind the administrator PIN), and the
// monthly report, the learner's calibration and the live camera are reached.
// UI thread only; every modal question goes through UserPrompts.

#include "database/models.h"

#include <QString>
#include <QWidget>

#include <exception>
#include <map>
#include <optional>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableWidget;
class QTimer;

namespace qv {

class AdminLockBar;

class DatabaseManager;
class EmployeeIdCard;
class FaceEngine;
class MultiStreamManager;
class UserPrompts;

class EmployeesTab : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 1000;

    // face_engine is handed to the enrolment dialog (null: no portrait can be
    // analysed); streams, when given, has its tracks reset with today's attendance.
    EmployeesTab(DatabaseManager& db, FaceEngine* face_engine, MultiStreamManager* streams,
                 QWidget* parent = nullptr);

    void set_mode(const QString& mode);
    void reload_employees();
    void set_prompts(UserPrompts& prompts) { prompts_ = &prompts; }

    QString current_mode() const { return current_mode_; }
    const std::vector<Employee>& all_employees() const { return all_employees_; }
    const std::map<qint64, EmployeeIdCard*>& cards_map() const { return cards_map_; }
    EmployeeIdCard* card(qint64 employee_id) const;
    int grid_columns() const { return grid_columns_; }
    QLabel* title_label() const { return title_label_; }
    QLabel* summary_label() const { return summary_label_; }
    QLineEdit* search_box() const { return search_box_; }
    QComboBox* presence_filter() const { return presence_filter_; }
    QPushButton* badges_button() const { return badges_button_; }
    QPushButton* table_button() const { return table_button_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    QPushButton* reset_button() const { return reset_button_; }
    QPushButton* alter_button() const { return alter_button_; }
    QPushButton* enroll_button() const { return enroll_button_; }
    AdminLockBar& lock_bar() const { return *lock_bar_; }
    QStackedWidget* view_stack() const { return view_stack_; }
    QScrollArea* card_scroll() const { return card_scroll_; }
    QTableWidget* table() const { return table_; }
    QTimer* poll_timer() const { return poll_timer_; }

signals:
    void locate_camera_requested(QString camera_name);
    void calibrate_requested(qint64 employee_id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _build_toolbar();
    QWidget* _build_views();
    void _arrange_cards_grid();
    void _poll_live_tracking();
    void _refresh_table();
    void _apply_table_headers();
    bool _matches_search(const Employee& employee) const;
    const Employee* _find_employee(qint64 employee_id) const;

    // Actions (employees_tab_actions.cpp).
    void _open_enroll_dialog(const Employee* employee);
    void _on_edit(qint64 employee_id);
    void _on_delete(qint64 employee_id);
    void _delete_unlocked(qint64 employee_id);
    void _on_reset_today();
    void _reset_today_unlocked();
    void _on_alter_status_toolbar();
    void _on_alter_status(qint64 employee_id);
    void _open_report(qint64 employee_id);
    // The evidence of the card's row for today.
    void _open_evidence(qint64 employee_id);
    void _on_locate(const QString& camera_name);
    std::optional<qint64> _choose_person_for_alteration();
    // A failed read or write on the operator's request: logged and shown, the page goes on.
    void _report_database_error(const std::exception& error);

    DatabaseManager& db_;
    FaceEngine* face_engine_;
    MultiStreamManager* streams_;
    UserPrompts* prompts_;
    QString current_mode_ = QStringLiteral("office");
    std::vector<Employee> all_employees_;
    std::map<qint64, EmployeeIdCard*> cards_map_;
    int grid_columns_ = 0;

    QLabel* title_label_ = nullptr;
    QLabel* summary_label_ = nullptr;
    QLineEdit* search_box_ = nullptr;
    QComboBox* presence_filter_ = nullptr;
    QButtonGroup* view_group_ = nullptr;
    QPushButton* badges_button_ = nullptr;
    QPushButton* table_button_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    QPushButton* alter_button_ = nullptr;
    QPushButton* enroll_button_ = nullptr;
    AdminLockBar* lock_bar_ = nullptr;
    QStackedWidget* view_stack_ = nullptr;
    QScrollArea* card_scroll_ = nullptr;
    QWidget* card_host_ = nullptr;
    QGridLayout* card_grid_ = nullptr;
    QTableWidget* table_ = nullptr;
    QTimer* poll_timer_ = nullptr;
};

} // namespace qv
