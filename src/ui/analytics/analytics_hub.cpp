/*
 * Builds the analytics page and keeps its cards and table in step with the chosen mode and day.
 * Both are drawn from rows_, which refresh_data() composes anew and live_tick() updates on a
 * timer. set_mode() first replaces the mode's headings, categories, chart and camera names, then
 * calls refresh_data(); a new date calls it too, while the other filters just redraw the table.
 * When the ledger cannot be read, rows_ becomes empty and ledger_unavailable_ makes the cards say
 * so, next to the notice.
 */
#include "ui/analytics/analytics_hub.h"

#include "database/db_manager.h"
#include "database/evidence_lookup.h"
#include "modes/mode_analytics.h"
#include "modes/mode_config.h"
#include "ui/analytics/analytics_export.h"
#include "ui/analytics/analytics_kpi_card.h"
#include "ui/analytics/analytics_kpis.h"
#include "ui/analytics/hourly_activity_chart.h"
#include "ui/widgets/qt_text.h"
#include "ui/shell/user_prompts.h"
#include "ui/analytics/zone_utilisation_card.h"
#include "ui/evidence/evidence_dialog.h"
#include "utils/clock.h"
#include "utils/log.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

namespace qv {
namespace {

// Card i takes accent i, so this list must be at least as long as cards_.
constexpr std::array<const char*, 4> kAccents{"#2563EB", "#059669", "#F59E0B", "#7C3AED"};

// One choice of the status filter: text is shown, key is stored as the item's data, and
// _current_filter() turns the key back into filter.
struct StatusEntry {
    const char* text;
    const char* key;
    StatusFilter filter;
};
constexpr std::array<StatusEntry, 4> kStatusEntries{{
    {"All Statuses", "all", StatusFilter::All},
    {"Active / Present", "active", StatusFilter::Active},
    {"On Break / Idle", "break", StatusFilter::Break},
    {"Flagged / Alert", "alert", StatusFilter::Alert},
}};

QLabel* card_title(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setStyleSheet(QStringLiteral("QLabel { font-size: 14px; font-weight: 800; }"));
    return title;
}

} // namespace

AnalyticsHub::AnalyticsHub(DatabaseManager& db, PromptsSource prompts, QWidget* parent)
    : QWidget(parent), db_(db), prompts_(std::move(prompts))
{
    setObjectName(QStringLiteral("analyticsHub"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);
    column->addWidget(_build_cards());
    column->addWidget(_build_charts());
    column->addWidget(_build_toolbar());
    ledger_notice_ = new QLabel(QStringLiteral("The attendance ledger is unavailable: the day's records could not be "
                                               "read. No rows are shown until it can be read again."),
                                this);
    ledger_notice_->setObjectName(QStringLiteral("ledgerUnavailableNotice"));
    ledger_notice_->setWordWrap(true);
    ledger_notice_->setStyleSheet(QStringLiteral("QLabel { background-color: #7F1D1D; color: #FECACA; "
                                                 "border-radius: 6px; padding: 8px 12px; font-weight: 700; }"));
    ledger_notice_->hide();
    column->addWidget(ledger_notice_);
    _build_table();
    column->addWidget(table_, 1);

    // Needs the toolbar, chart, cards, notice and table, so it comes after all of them are built;
    // it also loads the first rows.
    set_mode(QStringLiteral("office"));

    tick_timer_ = new QTimer(this);
    connect(tick_timer_, &QTimer::timeout, this, &AnalyticsHub::live_tick);
    tick_timer_->start(kLiveTickMs);
}

QWidget* AnalyticsHub::_build_cards()
{
    auto* strip = new QWidget(this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        cards_[i] = new AnalyticsKpiCard(QLatin1String(kAccents[i]), strip);
        row->addWidget(cards_[i], 1);
    }
    return strip;
}

QWidget* AnalyticsHub::_build_charts()
{
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* chart_card = new QFrame(splitter);
    chart_card->setObjectName(QStringLiteral("card"));
    auto* chart_column = new QVBoxLayout(chart_card);
    auto* header = new QHBoxLayout;
    chart_title_ = card_title(QString(), chart_card);
    auto* badge = new QLabel(QStringLiteral("LIVE SIGHTINGS"), chart_card);
    badge->setObjectName(QStringLiteral("liveBadge"));
    badge->setStyleSheet(QStringLiteral("QLabel { background-color: #DCFCE7; color: #166534; border-radius: 8px;"
                                        " padding: 2px 8px; font-size: 10px; font-weight: 800; }"));
    header->addWidget(chart_title_, 1);
    header->addWidget(badge, 0, Qt::AlignRight);
    chart_column->addLayout(header);
    chart_ = new HourlyActivityChart(chart_card);
    chart_column->addWidget(chart_, 1);

    zone_card_ = new ZoneUtilisationCard(splitter);
    splitter->addWidget(chart_card);
    splitter->addWidget(zone_card_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    return splitter;
}

QWidget* AnalyticsHub::_build_toolbar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Search:"), bar));
    search_field_ = new QLineEdit(bar);
    search_field_->setObjectName(QStringLiteral("analyticsSearch"));
    search_field_->setPlaceholderText(QStringLiteral("Search name, code, or area..."));
    search_field_->setFixedWidth(230);
    row->addWidget(search_field_);
    department_filter_ = new QComboBox(bar);
    department_filter_->setFixedWidth(210);
    row->addWidget(department_filter_);
    status_filter_ = new QComboBox(bar);
    status_filter_->setFixedWidth(160);
    for (const StatusEntry& entry : kStatusEntries)
        status_filter_->addItem(QString::fromUtf8(entry.text), QLatin1String(entry.key));
    row->addWidget(status_filter_);
    row->addWidget(new QLabel(QStringLiteral("Date:"), bar));
    date_picker_ = new QDateEdit(now().date(), bar);
    date_picker_->setCalendarPopup(true);
    date_picker_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    row->addWidget(date_picker_);
    row->addStretch(1);
    export_button_ = new QPushButton(QStringLiteral("Export Audit Report (CSV)"), bar);
    export_button_->setObjectName(QStringLiteral("exportButton"));
    row->addWidget(export_button_);

    // Connected after the status entries are added: the first entry changes the current index,
    // which would call _render_table() before table_ exists.
    connect(search_field_, &QLineEdit::textChanged, this, &AnalyticsHub::_render_table);
    connect(department_filter_, &QComboBox::currentIndexChanged, this, &AnalyticsHub::_render_table);
    connect(status_filter_, &QComboBox::currentIndexChanged, this, &AnalyticsHub::_render_table);
    // Another day needs another ledger read, where the three filters above work on rows already
    // held.
    connect(date_picker_, &QDateEdit::dateChanged, this, &AnalyticsHub::refresh_data);
    connect(export_button_, &QPushButton::clicked, this, &AnalyticsHub::export_report);
    return bar;
}

void AnalyticsHub::set_mode(const QString& mode_id)
{
    const ModeDefinition& mode = get_mode(mode_id.toStdString());
    mode_id_ = std::string(mode.mode_id);

    table_->setSortingEnabled(false);
    // The evidence heading is added for the table alone; the CSV report calls analytics_headers()
    // itself and keeps ten columns.
    QStringList headings = analytics_headers(mode_id_);
    headings << QStringLiteral("Evidence");
    table_->setHorizontalHeaderLabels(headings);
    // Only the ledger's rows can have evidence.
    table_->setColumnHidden(kEvidenceColumn, !mode_uses_ledger(mode_id_));
    for (int column = 0; column < table_->columnCount(); ++column) {
        // Items exist just for labelled columns, so the table must not have more than the eleven
        // headings set above.
        QTableWidgetItem* header = table_->horizontalHeaderItem(column);
        header->setToolTip(header->text()); // a narrow column cuts its heading
    }
    {
        // Clearing and refilling would each signal an index change and redraw the old mode's rows
        // against a half-filled list; refresh_data() below draws once instead.
        const QSignalBlocker blocker(department_filter_);
        department_filter_->clear();
        department_filter_->addItem(QStringLiteral("All %1s").arg(to_qstring(mode.department_term)),
                                    QStringLiteral("all"));
        for (const std::string_view category : mode_categories(mode_id_))
            department_filter_->addItem(to_qstring(category), to_qstring(category));
        department_filter_->setCurrentIndex(0);
    }

    chart_title_->setText(QStringLiteral("Hourly %1 Activity Flow (Today)").arg(to_qstring(mode.name)));
    const HourlyProfile& profile = mode_hourly_profile(mode_id_);
    std::vector<HourlyActivityChart::Bar> bars;
    for (const HourlyBar& bar : profile.bars)
        bars.emplace_back(to_qstring(bar.hour), bar.value);
    chart_->set_data(std::move(bars), QColor(to_qstring(profile.colour)));

    try {
        // The list is emptied before the read, so a failed read leaves no names rather than those
        // of the previous mode, and the page still loads.
        camera_names_.clear();
        for (const Camera& camera : db_.get_cameras(false, mode_id_))
            camera_names_.push_back(camera.name);
    } catch (const std::exception& error) {
        log_line("AnalyticsHub", std::string("Cameras not read: ") + error.what());
    }
    refresh_data();
}

std::string AnalyticsHub::_picked_day() const
{
    return date_picker_->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

// Gives three outcomes: an empty list in a mode without a ledger, the day's records, or no value
// when the read failed. It also sets ledger_unavailable_ and the notice, so it must run before
// _update_cards().
std::optional<std::vector<AttendanceRecord>> AnalyticsHub::_read_ledger()
{
    // Starts with a value, an empty list; otherwise a mode that has no ledger would look like a
    // failed read.
    std::optional<std::vector<AttendanceRecord>> records{std::in_place};
    if (mode_uses_ledger(mode_id_)) {
        try {
            records = db_.get_attendance_records(_picked_day());
        } catch (const std::exception& error) {
            log_line("AnalyticsHub", std::string("Attendance not read: ") + error.what());
            records.reset();
        }
    }
    // Without the ledger no rows and no figures are shown: demonstration people
    // or zero counts would pass for the day's attendance.
    ledger_unavailable_ = !records;
    ledger_notice_->setVisible(ledger_unavailable_);
    return records;
}

// Builds the rows from the records and camera names, then marks those with evidence through one
// lookup for all ids. No records value gives no rows, not even demonstration ones.
std::vector<AnalyticsRow> AnalyticsHub::_compose(const std::optional<std::vector<AttendanceRecord>>& records)
{
    if (!records)
        return {};
    std::vector<AnalyticsRow> rows = compose_rows(mode_id_, *records, camera_names_, random_);
    std::vector<std::int64_t> ids;
    for (const AnalyticsRow& row : rows)
        if (row.attendance_id)
            ids.push_back(*row.attendance_id);
    try {
        const std::set<std::int64_t> with_evidence = attendance_with_evidence(db_, ids);
        for (AnalyticsRow& row : rows)
            row.has_evidence = row.attendance_id && with_evidence.contains(*row.attendance_id);
    } catch (const std::exception& error) {
        log_line("AnalyticsHub", std::string("Evidence not looked up: ") + error.what());
    }
    return rows;
}

void AnalyticsHub::_open_evidence(std::int64_t attendance_id)
{
    // Only an id that is in rows_ and marked as having evidence opens the dialog; rows with no
    // attendance id never match, since an empty optional differs from every value.
    const auto found = std::find_if(rows_.begin(), rows_.end(), [attendance_id](const AnalyticsRow& row) {
        return row.has_evidence && row.attendance_id == attendance_id;
    });
    if (found == rows_.end())
        return;
    // A copy: the live tick may replace the rows while the dialog is open.
    const EvidenceSubject subject{attendance_id, QString::fromStdString(found->name),
                                  QString::fromStdString(_picked_day())};
    show_evidence(this, db_, prompts_(), subject);
}

void AnalyticsHub::refresh_data()
{
    // Reading sets ledger_unavailable_ before the cards look at it. Demonstration rows are
    // composed afresh, so what live_tick() had added to them is not carried over.
    rows_ = _compose(_read_ledger());
    _update_cards();
    zone_card_->show_mode(mode_id_);
    _render_table();
}

void AnalyticsHub::_update_cards()
{
    // Figures and cards are paired by position, so kpi_figures() must give at least one per card.
    // With the ledger unavailable just the titles are used.
    const auto figures = kpi_figures(mode_id_, rows_);
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        if (ledger_unavailable_)
            cards_[i]->set_data(figures[i].title, QStringLiteral("—"), QStringLiteral("Ledger unavailable"));
        else
            cards_[i]->set_data(figures[i].title, figures[i].value, figures[i].trend);
    }
}

// One step of the live display: modes with a ledger read it again and merge, then one
// demonstration row, if there is one, is moved on. Errors end the tick with a log line, and the
// timer tries again at its next turn.
void AnalyticsHub::live_tick()
{
    try {
        if (mode_uses_ledger(mode_id_)) {
            // Real people show what the ledger holds: re-read it, keep the
            // demonstration people (and how far they moved) as they are.
            std::vector<AnalyticsRow> fresh = _compose(_read_ledger());
            // Points into rows_, so rows_ must stay untouched until the loop below has copied what
            // it needs.
            std::unordered_map<std::string, const AnalyticsRow*> cached_demo;
            for (const AnalyticsRow& row : rows_)
                if (row.demo)
                    cached_demo.emplace(row.id, &row);
            for (AnalyticsRow& row : fresh) {
                // Real rows get the end marker and so keep their fresh values. A demonstration row
                // is overwritten by its cached copy when the id is known: with A and B cached and
                // A and C composed, A keeps its progress and C starts new.
                const auto found = row.demo ? cached_demo.find(row.id) : cached_demo.end();
                if (found != cached_demo.end())
                    row = *found->second;
            }
            // The cards follow the ledger when it changed, not the demonstration animation.
            const bool ledger_changed = real_rows(fresh) != real_rows(rows_) || fresh.empty() != rows_.empty();
            // Must follow the comparison above, which still reads the old rows. Its emptiness test
            // catches a list of demonstration people alone that vanishes when the ledger fails:
            // the real rows are equal, none on both sides, yet the cards have to change.
            rows_ = std::move(fresh);
            if (ledger_changed)
                _update_cards();
        }
        std::vector<AnalyticsRow*> demo;
        for (AnalyticsRow& row : rows_)
            if (row.demo)
                demo.push_back(&row);
        if (!demo.empty()) {
            // bounded(n) picks from 0 to n - 1, so with three rows the index is 0, 1 or 2; the
            // check above rules out n = 0.
            AnalyticsRow& picked = *demo[random_.bounded(static_cast<quint32>(demo.size()))];
            animate_row(picked, now().toString(QStringLiteral("HH:mm:ss")).toStdString());
        }
        _render_table();
    } catch (const std::exception& error) {
        log_line("AnalyticsHub", std::string("Live tick failed: ") + error.what());
    }
}

void AnalyticsHub::export_report()
{
    const ModeDefinition& mode = get_mode(mode_id_);
    const QString day = QString::fromStdString(_picked_day());
    const QString suggested =
        QDir::current().filePath(QStringLiteral("%1_audit_report_%2.csv").arg(to_qstring(mode.mode_id), day));
    UserPrompts& prompts = prompts_();
    const auto path =
        prompts.ask_save_file(this, QStringLiteral("Export %1 Audit Report (CSV)").arg(to_qstring(mode.name)),
                              suggested, QStringLiteral("CSV Files (*.csv)"));
    if (!path || path->isEmpty())
        return;
    try {
        // Passes rows_ whole: the search, department and status filters narrow the table, not the
        // report. UTF-16 carries file names outside ASCII into the path without loss.
        const std::size_t count = write_audit_report(std::filesystem::path(path->toStdU16String()), mode_id_, rows_);
        // Both values go through one arg() call, so a %1 inside the chosen path is not taken for a
        // placeholder.
        prompts.inform(this, QStringLiteral("Report Exported"),
                       QStringLiteral("Successfully generated audit report with %1 records:\n%2")
                           .arg(QString::number(count), *path));
    } catch (const std::exception& error) {
        prompts.critical(this, QStringLiteral("Export Failed"),
                         QStringLiteral("Could not export CSV: %1").arg(QString::fromStdString(error.what())));
    }
}

RowFilter AnalyticsHub::_current_filter() const
{
    RowFilter filter;
    filter.search = search_field_->text();
    // With no item selected currentData() is invalid and yields an empty string, which the next
    // lines turn into all.
    filter.department = department_filter_->currentData().toString().toStdString();
    if (filter.department.empty())
        filter.department = "all";
    const QString status_key = status_filter_->currentData().toString();
    for (const StatusEntry& entry : kStatusEntries)
        if (status_key == QLatin1String(entry.key))
            filter.status = entry.filter;
    return filter;
}

} // namespace qv
