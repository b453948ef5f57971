#pragma once
// IndividualReportDialog: one person's attendance dossier for one calendar
// month (profile, month navigation, six metric cards, the late-arrival
// policy banner, the daily timesheet) with a CSV export. UI thread only.

#include "attendance/monthly_metrics.h"
#include "database/db_manager.h"

#include <QDialog>
#include <QFrame>
#include <QString>

#include <array>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace qv {

class UserPrompts;

// A metric card: a coloured left border, an upper-case title, a value and a sub-line.
class MonthlyKpiCard : public QFrame
{
    Q_OBJECT

public:
    MonthlyKpiCard(const QString& title, const QString& value, const QString& sub, const QString& accent,
                   QWidget* parent = nullptr);
    // A given sub-line replaces the old one; an alert colour paints the value
    // and the border, none restores the accent.
    void update_data(const QString& value, const QString& sub = QString(),
                     const std::optional<QString>& alert_color = std::nullopt);

    QLabel* value_label() const { return value_label_; }
    QLabel* sub_label() const { return sub_label_; }
    QString current_color() const { return current_color_; }

private:
    void _paint(const QString& colour, bool alert);

    QString accent_;
    QString current_color_;
    QLabel* value_label_ = nullptr;
    QLabel* sub_label_ = nullptr;
};

class IndividualReportDialog : public QDialog
{
    Q_OBJECT

public:
    enum Card { DaysPresent, Absent, Late, Early, ActiveHours, DeskHours, CardCount };
    static constexpr int kAuditColumn = 7;
    static constexpr int kEvidenceColumn = 8; // "Evidence" for the row's clock events
    static constexpr int kTimesheetColumns = 9;

    IndividualReportDialog(DatabaseManager& db, std::int64_t employee_id, UserPrompts& prompts,
                           const QString& mode = QString(), QWidget* parent = nullptr);
    IndividualReportDialog(DatabaseManager& db, const Employee& employee, UserPrompts& prompts,
                           const QString& mode = QString(), QWidget* parent = nullptr);

    void refresh_dashboard();
    void show_previous_month();
    void show_next_month();
    void export_csv();

    int year() const { return year_; }
    int month() const { return month_; }
    const Employee& employee() const { return employee_; }
    MonthlyKpiCard* card(Card which) const { return cards_[which]; }
    QLabel* month_label() const { return month_label_; }
    QLabel* policy_banner() const { return policy_banner_; }
    QLabel* biometric_label() const { return biometric_label_; }
    QTableWidget* timesheet() const { return timesheet_; }

private:
    void _build();
    QWidget* _build_profile();
    QWidget* _build_navigation();
    QWidget* _build_cards();
    void _fill(const MonthlyMetrics& metrics);
    void _fill_banner(const MonthlyMetrics& metrics);
    void _fill_timesheet(const MonthlyMetrics& metrics);
    // The rows whose clock events left evidence (none when it cannot be looked up).
    std::set<std::int64_t> _rows_with_evidence(const std::vector<AttendanceRecord>& records);

    DatabaseManager& db_;
    UserPrompts& prompts_;
    Employee employee_;
    int year_ = 0;
    int month_ = 0;
    std::array<MonthlyKpiCard*, CardCount> cards_{};
    QLabel* month_label_ = nullptr;
    QLabel* policy_banner_ = nullptr;
    QLabel* biometric_label_ = nullptr;
    QTableWidget* timesheet_ = nullptr;
};

} // namespace qv
