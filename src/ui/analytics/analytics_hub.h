#pragma once
// AnalyticsHub: the attendance and analytics page (second navigation entry).
// For the active sector mode it shows four key-figure cards, the hourly
// activity chart, the top-zone card, and a filterable, sortable table of one
// row per person, with a CSV audit report.
//
// Rows come from the day's attendance ledger in the ledger modes (office,
// school), topped up with demonstration people when fewer than six are
// known; in every other mode all rows are demonstration people. Those are
// marked in the table and never mixed into a report of real records. When
// the ledger cannot be read the page says so and shows no rows at all.
//
// A 2.5 s live tick re-reads the ledger rows (one query for the picked day),
// so a person clocked in by a camera appears within one tick and their
// figures are only what the ledger holds; only demonstration rows move on
// their own. User-interface thread only; database reads are synchronous.

#include "ui/analytics/analytics_rows.h"

#include <QRandomGenerator>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace qv {

class AnalyticsKpiCard;
class DatabaseManager;
class HourlyActivityChart;
class UserPrompts;
class ZoneUtilisationCard;

class AnalyticsHub : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLiveTickMs = 2500;
    // After the mode's ten columns: "Evidence" for a ledger row (ledger modes only).
    static constexpr int kEvidenceColumn = 10;
    // The prompts in use when a question comes up (the window may swap them).
    using PromptsSource = std::function<UserPrompts&()>;

    AnalyticsHub(DatabaseManager& db, PromptsSource prompts, QWidget* parent = nullptr);

    // Switches the whole page to a mode (unknown ids show the office).
    void set_mode(const QString& mode_id);
    // Reloads the rows of the picked day and redraws cards, zones and table.
    void refresh_data();
    // One step of the live tick (the timer calls it every 2.5 s).
    void live_tick();
    // Asks for a file and writes the audit report of the cached rows.
    void export_report();

    const std::vector<AnalyticsRow>& rows() const { return rows_; }
    AnalyticsKpiCard& card(int index) const { return *cards_[static_cast<std::size_t>(index)]; }
    HourlyActivityChart& chart() const { return *chart_; }
    QLabel* chart_title() const { return chart_title_; }
    ZoneUtilisationCard& zone_card() const { return *zone_card_; }
    QTableWidget* table() const { return table_; }
    QLineEdit* search_field() const { return search_field_; }
    QComboBox* department_filter() const { return department_filter_; }
    QComboBox* status_filter() const { return status_filter_; }
    QDateEdit* date_picker() const { return date_picker_; }
    QPushButton* export_button() const { return export_button_; }
    QTimer* tick_timer() const { return tick_timer_; }
    QLabel* ledger_notice() const { return ledger_notice_; }

private:
    QWidget* _build_cards();
    QWidget* _build_charts();
    QWidget* _build_toolbar();
    void _build_table();
    // The picked day's records (none outside the ledger modes); nullopt when
    // the ledger cannot be read, which the page then says.
    std::optional<std::vector<AttendanceRecord>> _read_ledger();
    std::vector<AnalyticsRow> _compose(const std::optional<std::vector<AttendanceRecord>>& records);
    void _update_cards();
    void _render_table();
    void _show_evidence_action(int table_row, const AnalyticsRow& row);
    // The evidence of a ledger row shown now (nothing when it has none).
    void _open_evidence(std::int64_t attendance_id);
    RowFilter _current_filter() const;
    std::string _picked_day() const;

    DatabaseManager& db_;
    PromptsSource prompts_;
    std::string mode_id_ = "office";
    std::vector<AnalyticsRow> rows_;         // the last refresh, as the tick moved it
    std::vector<std::string> camera_names_;  // the mode's cameras, for demonstration locations
    QRandomGenerator random_{QRandomGenerator::securelySeeded()};

    std::array<AnalyticsKpiCard*, 4> cards_{};
    HourlyActivityChart* chart_ = nullptr;
    QLabel* chart_title_ = nullptr;
    ZoneUtilisationCard* zone_card_ = nullptr;
    QLineEdit* search_field_ = nullptr;
    QComboBox* department_filter_ = nullptr;
    QComboBox* status_filter_ = nullptr;
    QDateEdit* date_picker_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* ledger_notice_ = nullptr; // shown while the ledger cannot be read
    bool ledger_unavailable_ = false;
    QTimer* tick_timer_ = nullptr;
};

} // namespace qv
