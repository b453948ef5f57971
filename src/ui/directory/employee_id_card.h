#pragma once
// EmployeeIdCard: one person's smart badge on the directory page. Portraits
// are rendered once at construction; each poll hands the card today's record
// and it updates its texts, re-polishing (pill, portrait frame, role, the
// `detected` property the theme selects on) only when its presence changes.
// UI thread only.

#include "database/models.h"

#include <QFrame>
#include <QPixmap>
#include <QString>

#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace qv {

class EmployeeIdCard : public QFrame
{
    Q_OBJECT

public:
    enum class Presence { Unset, OnFloor, OnBreak, ClockedOut, Away };

    // Every look of a card, states switched by dynamic properties, so a state
    // change re-polishes a few labels and parses no style sheet. A card
    // without a parent carries it itself; a page of cards sets it once on
    // the cards' container.
    static const QString& shared_style_sheet();

    explicit EmployeeIdCard(const Employee& employee, QWidget* parent = nullptr);

    // detected: the on-floor test held for record; time_format: the setting,
    // read once per poll by the caller.
    void set_detected(bool detected, const AttendanceRecord* record, const std::string& time_format);
    // The attendance row whose evidence "Evidence" opens: today's row when its
    // clock events left some, else nothing (the button is then disabled).
    void set_evidence(std::optional<std::int64_t> attendance_id);
    const std::optional<std::int64_t>& evidence_attendance() const { return evidence_attendance_; }

    const Employee& employee() const { return employee_; }
    std::int64_t employee_id() const { return employee_.id.value_or(0); }
    bool is_detected() const { return is_detected_; }
    const std::optional<AttendanceRecord>& current_attendance() const { return current_attendance_; }
    Presence presence() const { return presence_; }
    int restyle_count() const { return restyle_count_; }

    QLabel* pill() const { return pill_; }
    QLabel* late_banner() const { return late_banner_; }
    QLabel* portrait() const { return portrait_; }
    QLabel* calibration_badge() const { return calibration_badge_; }
    QLabel* access_badge() const { return access_badge_; }
    QLabel* role_label() const { return role_label_; }
    QLabel* in_value() const { return in_value_; }
    QLabel* active_value() const { return active_value_; }
    QLabel* last_seen_value() const { return last_seen_value_; }
    QPushButton* locate_button() const { return locate_button_; }
    QPushButton* status_button() const { return status_button_; }
    QPushButton* report_button() const { return report_button_; }
    QPushButton* calibrate_button() const { return calibrate_button_; }
    QPushButton* evidence_button() const { return evidence_button_; }
    QPushButton* edit_button() const { return edit_button_; }
    QPushButton* delete_button() const { return delete_button_; }
    const QPixmap& colour_portrait() const { return colour_portrait_; }

signals:
    void locate_requested(QString camera_name);
    void edit_requested(qint64 employee_id);
    void delete_requested(qint64 employee_id);
    void alter_status_requested(qint64 employee_id);
    void report_requested(qint64 employee_id);
    void calibrate_requested(qint64 employee_id);
    void evidence_requested(qint64 employee_id);

private:
    QWidget* _build_top_bar();
    QWidget* _build_body();
    QWidget* _build_buttons();
    void _make_portraits();
    void _apply_presence_style(Presence presence);
    void _fill_stats(const std::string& time_format);

    Employee employee_;
    bool is_detected_ = false;
    std::optional<AttendanceRecord> current_attendance_;
    std::optional<std::int64_t> evidence_attendance_;
    Presence presence_ = Presence::Unset;
    bool late_shown_ = false;
    int restyle_count_ = 0;
    std::string stats_key_; // what the IN and LAST SEEN texts were made from
    QPixmap colour_portrait_;
    QPixmap grey_portrait_;

    QLabel* calibration_badge_ = nullptr;
    QLabel* access_badge_ = nullptr;
    QLabel* late_banner_ = nullptr;
    QLabel* portrait_ = nullptr;
    QLabel* pill_ = nullptr;
    QLabel* role_label_ = nullptr;
    QLabel* in_value_ = nullptr;
    QLabel* active_value_ = nullptr;
    QLabel* last_seen_value_ = nullptr;
    QPushButton* locate_button_ = nullptr;
    QPushButton* status_button_ = nullptr;
    QPushButton* report_button_ = nullptr;
    QPushButton* calibrate_button_ = nullptr;
    QPushButton* evidence_button_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
};

} // namespace qv
