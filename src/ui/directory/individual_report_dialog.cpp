/*
 * Shows one person's month as a modal dossier: a profile, six figure cards, a late-arrival banner
 * and a timesheet that can be exported as CSV. The constructor settles the person, takes the
 * current month and builds the widgets once. After that, refresh_dashboard reads the month's
 * metrics and _fill hands that one result to cards, banner and table, so the three agree. year_
 * and month_ are the shared state: the navigation buttons move them, and both the refresh and the
 * export read them. The widgets must exist before the first refresh, because the fill methods
 * write straight into them.
 */
#include "ui/directory/individual_report_dialog.h"

#include "database/attendance_status.h"
#include "database/embedding_codec.h"
#include "database/evidence_lookup.h"
#include "ui/directory/monthly_dossier.h"
#include "ui/evidence/evidence_button.h"
#include "ui/evidence/evidence_dialog.h"
#include "ui/widgets/portraits.h"
#include "ui/shell/user_prompts.h"
#include "utils/clock.h"
#include "utils/csv_writer.h"
#include "utils/log.h"
#include "utils/time_format.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// Stands in for an id the database does not know, so the dialog can still open. It keeps the
// requested id, so the month's records are still queried under it: id 42 is shown as "Employee
// #42".
Employee placeholder_person(std::int64_t employee_id)
{
    Employee person;
    person.id = employee_id;
    person.name = "Employee #" + std::to_string(employee_id);
    person.code = "EMP-???";
    person.department = "General";
    return person;
}

// The tests run in order and the first match wins, so a status accepted by both the late and the
// early-departure test is painted as late. An empty result means the cell keeps the table's own
// text colour.
QString status_colour(const std::string& text)
{
    if (text == status::kPresent || text == status::kPresentExcused)
        return QStringLiteral("#059669");
    if (status::is_late(text))
        return QStringLiteral("#DC2626");
    if (status::is_early_departure(text))
        return QStringLiteral("#7C3AED");
    if (text == status::kOnBreak)
        return QStringLiteral("#D97706");
    return {};
}

} // namespace

// accent_ is the card's resting colour. It is kept apart from the colour on show so that
// update_data can go back to it once an alert has passed.
MonthlyKpiCard::MonthlyKpiCard(const QString& title, const QString& value, const QString& sub, const QString& accent,
                               QWidget* parent)
    : QFrame(parent), accent_(accent)
{
    // _paint selects the frame by this name. A QLabel is itself a QFrame, so a selector by class
    // would draw the border around the labels inside as well.
    setObjectName(QStringLiteral("kpiCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    auto* title_label = new QLabel(title.toUpper(), this);
    title_label->setStyleSheet(QStringLiteral("QLabel { font-size: 10px; font-weight: bold; color: #64748B; }"));
    value_label_ = new QLabel(value, this);
    sub_label_ = new QLabel(sub, this);
    sub_label_->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; color: #64748B; }"));
    column->addWidget(title_label);
    column->addWidget(value_label_);
    column->addWidget(sub_label_);
    // Painting comes last because it styles value_label_, which must exist by then.
    _paint(accent_, false);
}

// The left stripe takes the colour in both cases; an alert colours the number too, while a resting
// card leaves it in the default text colour.
void MonthlyKpiCard::_paint(const QString& colour, bool alert)
{
    current_color_ = colour;
    setStyleSheet(QStringLiteral("#kpiCard { border: 1px solid #E2E8F0; border-left: 4px solid %1;"
                                 " border-radius: 8px; }")
                      .arg(colour));
    value_label_->setStyleSheet(alert ? QStringLiteral("QLabel { font-size: 20px; font-weight: 800; color: %1; }")
                                            .arg(colour)
                                      : QStringLiteral("QLabel { font-size: 20px; font-weight: 800; }"));
}

void MonthlyKpiCard::update_data(const QString& value, const QString& sub, const std::optional<QString>& alert_color)
{
    value_label_->setText(value);
    // An empty subtitle means "keep the present one", so a caller cannot blank it through this
    // method.
    if (!sub.isEmpty())
        sub_label_->setText(sub);
    // Without an alert colour the accent is painted again; otherwise an alert raised by one month
    // would stay on the card when the next month is shown.
    if (alert_color)
        _paint(*alert_color, true);
    else
        _paint(accent_, false);
}

// The person is read before any widget is built, and an exception from that read leaves through
// the constructor to the caller. The placeholder is made on each call, as value_or evaluates its
// argument even when the person is found.
IndividualReportDialog::IndividualReportDialog(DatabaseManager& db, std::int64_t employee_id, UserPrompts& prompts,
                                               const QString& mode, QWidget* parent)
    : IndividualReportDialog(db, db.get_employee_by_id(employee_id).value_or(placeholder_person(employee_id)),
                             prompts, mode, parent)
{
}

IndividualReportDialog::IndividualReportDialog(DatabaseManager& db, const Employee& employee, UserPrompts& prompts,
                                               const QString& /*mode*/, QWidget* parent)
    : QDialog(parent), db_(db), prompts_(prompts), employee_(employee)
{
    const QDate today = now().date();
    year_ = today.year();
    month_ = today.month();
    // The order matters: refresh_dashboard writes into the month label, cards, banner and table
    // that _build creates.
    _build();
    refresh_dashboard();
}

void IndividualReportDialog::_build()
{
    setObjectName(QStringLiteral("individualReportDialog"));
    setModal(true);
    setMinimumSize(860, 680);
    setWindowTitle(QStringLiteral("Employee Attendance & Timesheet Dossier: %1 (%2)")
                       .arg(QString::fromStdString(employee_.name), QString::fromStdString(employee_.code)));
    auto* column = new QVBoxLayout(this);
    column->addWidget(_build_profile());
    column->addWidget(_build_navigation());
    column->addWidget(_build_cards());
    policy_banner_ = new QLabel(this);
    policy_banner_->setObjectName(QStringLiteral("policyBanner"));
    policy_banner_->setWordWrap(true);
    column->addWidget(policy_banner_);
    auto* heading = new QLabel(QStringLiteral("Monthly Timesheet Logs & Check-In / Check-Out History:"), this);
    heading->setStyleSheet(QStringLiteral("QLabel { font-weight: 700; }"));
    column->addWidget(heading);

    timesheet_ = new QTableWidget(0, kTimesheetColumns, this);
    timesheet_->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Day"),
                                           QStringLiteral("Check-In (First)"), QStringLiteral("Check-Out"),
                                           QStringLiteral("Active Duration"), QStringLiteral("Desk Active"),
                                           QStringLiteral("Status"), QStringLiteral("Audit / Reason"),
                                           QStringLiteral("Evidence")});
    // These are the widths of the columns from Date to Status. The loop bound must match the
    // length of the array; the last two columns are sized separately below.
    const int widths[] = {95, 85, 110, 110, 110, 110, 115};
    for (int i = 0; i < 7; ++i)
        timesheet_->setColumnWidth(i, widths[i]);
    // The audit trail takes the room left; the evidence action keeps its own.
    timesheet_->horizontalHeader()->setStretchLastSection(false);
    timesheet_->horizontalHeader()->setSectionResizeMode(kAuditColumn, QHeaderView::Stretch);
    timesheet_->setColumnWidth(kEvidenceColumn, kEvidenceColumnWidth);
    timesheet_->setStyleSheet(evidence_cell_style());
    timesheet_->setSelectionBehavior(QAbstractItemView::SelectRows);
    timesheet_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    timesheet_->verticalHeader()->setVisible(false);
    // Turning sorting on sorts at once by the header's indicator, so this sets the order of the
    // first fill. A column the operator clicks later moves the indicator, and the following months
    // then open in that order.
    timesheet_->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder); // date ascending once sortable
    column->addWidget(timesheet_, 1);

    auto* buttons = new QHBoxLayout;
    auto* export_button = new QPushButton(QStringLiteral("Export Monthly Timesheet (CSV)"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(export_button);
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    connect(export_button, &QPushButton::clicked, this, &IndividualReportDialog::export_csv);
    // Closing counts as accepting. The dialog changes no records, and _open_report does not look
    // at the result.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QWidget* IndividualReportDialog::_build_profile()
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("profileCard"));
    auto* row = new QHBoxLayout(card);
    auto* photo = new QLabel(card);
    photo->setFixedSize(72, 88);
    photo->setAlignment(Qt::AlignCenter);
    const QString path = employee_.photo_path ? QString::fromStdString(*employee_.photo_path) : QString();
    // A missing path or a file that is no longer on disk gives a null pixmap, and the frame then
    // shows "ID" in place of the portrait.
    const QPixmap picture = !path.isEmpty() && QFile::exists(path) ? make_rounded_pixmap(QPixmap(path), 70, 86, 4)
                                                                   : QPixmap();
    if (picture.isNull())
        photo->setText(QStringLiteral("ID"));
    else
        photo->setPixmap(picture);
    row->addWidget(photo);

    auto* lines = new QVBoxLayout;
    auto* name_row = new QHBoxLayout;
    auto* name = new QLabel(QString::fromStdString(employee_.name), card);
    // QLabel guesses the format by default, so a name holding something like "<b>" would be
    // rendered as markup. Plain text shows it as stored; the code and the details line are set the
    // same way.
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("QLabel { font-size: 19px; font-weight: 800; }"));
    auto* code = new QLabel(QString::fromStdString(employee_.code), card);
    code->setTextFormat(Qt::PlainText);
    code->setStyleSheet(QStringLiteral("QLabel { font-family: monospace; color: #475569; background-color: #F1F5F9;"
                                       " border: 1px solid #CBD5E1; border-radius: 6px; padding: 1px 6px; }"));
    name_row->addWidget(name);
    name_row->addWidget(code);
    name_row->addStretch(1);
    lines->addLayout(name_row);
    // An empty role is shown as "Specialist", while the department is printed as stored, even when
    // empty.
    auto* details = new QLabel(
        QStringLiteral("Designation: %1   •   Department: %2   •   Clearance: Level %3")
            .arg(employee_.role.empty() ? QStringLiteral("Specialist") : QString::fromStdString(employee_.role),
                 QString::fromStdString(employee_.department))
            .arg(employee_.access_level),
        card);
    details->setTextFormat(Qt::PlainText);
    lines->addWidget(details);

    // The stored embedding is judged by its size alone: the count of poses is its length divided
    // by the size of one face vector. A missing embedding counts as zero bytes, the same as an
    // empty one.
    const std::size_t bytes = employee_.embedding ? employee_.embedding->size() : 0;
    biometric_label_ = new QLabel(card);
    QString colour;
    // Three whole vectors are the threshold for "calibrated". An embedding of five vectors reads
    // "5 Multi-Angle Poses"; one of one or two vectors falls to the standard photo text below.
    if (bytes >= 3 * kFaceVectorBytes) {
        biometric_label_->setText(QStringLiteral("AI Facial Learner: Calibrated with %1 Multi-Angle Poses (Front, "
                                                 "Left/Right Profile, 20-Point Biometrics)")
                                      .arg(bytes / kFaceVectorBytes));
        colour = QStringLiteral("#059669");
    } else if (bytes > 0) {
        biometric_label_->setText(QStringLiteral("Biometric Status: Enrolled with Standard Photo Embedding"));
        colour = QStringLiteral("#2563EB");
    } else {
        biometric_label_->setText(QStringLiteral("Biometric Status: Uncalibrated"));
        colour = QStringLiteral("#D97706");
    }
    biometric_label_->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: 700; }").arg(colour));
    lines->addWidget(biometric_label_);
    row->addLayout(lines, 1);
    return card;
}

QWidget* IndividualReportDialog::_build_navigation()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* previous = new QPushButton(QStringLiteral("◀ Previous Month"), bar);
    // Created empty; refresh_dashboard writes the month into it, at opening and after each step.
    month_label_ = new QLabel(bar);
    month_label_->setAlignment(Qt::AlignCenter);
    month_label_->setStyleSheet(QStringLiteral("QLabel { font-size: 15px; font-weight: 800; }"));
    auto* next = new QPushButton(QStringLiteral("Next Month ▶"), bar);
    row->addWidget(previous);
    row->addWidget(month_label_, 1);
    row->addWidget(next);
    connect(previous, &QPushButton::clicked, this, &IndividualReportDialog::show_previous_month);
    connect(next, &QPushButton::clicked, this, &IndividualReportDialog::show_next_month);
    return bar;
}

QWidget* IndividualReportDialog::_build_cards()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    // Each card is stored under its Card value, by which _fill finds it again, while the order of
    // the calls sets the order on screen. The figures given here are starting values: they stay on
    // show for a person without an id, and otherwise _fill replaces them, including the allowance
    // of 4 in the Late subtitle.
    const auto add = [&](Card which, const char* title, const char* value, const char* sub, const char* accent) {
        cards_[which] = new MonthlyKpiCard(QString::fromUtf8(title), QString::fromUtf8(value), QString::fromUtf8(sub),
                                           QString::fromUtf8(accent), bar);
        row->addWidget(cards_[which]);
    };
    add(DaysPresent, "Days Present", "0", "Monthly Attendance", "#059669");
    add(Absent, "Total Absent Days", "0", "Unattended Workdays", "#DC2626");
    add(Late, "Late Arrivals", "0", "Policy Max: 4 allowable", "#D97706");
    add(Early, "Early Clock-outs", "0", "Departed Before Cutoff", "#7C3AED");
    add(ActiveHours, "Total Active Hours", "0.0 hrs", "Logged Movement", "#2563EB");
    add(DeskHours, "Desk Active Time", "0.0 hrs", "Workstation Dwell", "#0284C7");
    return bar;
}

void IndividualReportDialog::show_previous_month()
{
    // Stepping back from January carries into the year: month 1 of 2025 becomes 0, then 12 of
    // 2024.
    if (--month_ < 1) {
        month_ = 12;
        --year_;
    }
    refresh_dashboard();
}

void IndividualReportDialog::show_next_month()
{
    // The same carry forwards: month 12 of 2024 becomes 13, then 1 of 2025. There is no stop at
    // the current month, so future months can be opened too.
    if (++month_ > 12) {
        month_ = 1;
        ++year_;
    }
    refresh_dashboard();
}

void IndividualReportDialog::refresh_dashboard()
{
    month_label_->setText(QStringLiteral("%1 %2").arg(english_month_name(month_)).arg(year_));
    // Without an id there is nothing to query. The month label still moves, but cards, banner and
    // table stay as _build left them.
    if (!employee_.id)
        return;
    _fill(monthly_metrics(db_, *employee_.id, year_, month_));
}

void IndividualReportDialog::_fill(const MonthlyMetrics& metrics)
{
    const auto days = [](int count) { return QStringLiteral("%1 Days").arg(count); };
    cards_[DaysPresent]->update_data(days(metrics.days_present), QStringLiteral("Attended this month"));
    // The alert colour equals this card's accent, so the stripe is red either way; what an absence
    // changes is the number, which turns red as well. With no absences the empty alert sets it
    // back to plain.
    cards_[Absent]->update_data(days(metrics.absent_count), QStringLiteral("Unattended workdays"),
                                metrics.absent_count > 0 ? std::optional<QString>(QStringLiteral("#DC2626"))
                                                         : std::nullopt);
    // The exceeded flag is tested before the count because a breach also has a count above zero.
    // With a maximum of 4, two late days and the flag unset, the card is amber; with none it is
    // green.
    const QString late_colour = metrics.is_late_threshold_exceeded ? QStringLiteral("#DC2626")
                                : metrics.late_count > 0          ? QStringLiteral("#D97706")
                                                                  : QStringLiteral("#059669");
    // A colour is passed in every case, so this card's number is always coloured after a fill, and
    // its accent shows only before the first one.
    cards_[Late]->update_data(days(metrics.late_count),
                              QStringLiteral("Policy Max: %1 allowable").arg(metrics.max_acceptable_lates),
                              late_colour);
    cards_[Early]->update_data(days(metrics.early_clockout_count), QStringLiteral("Early departures"));
    cards_[ActiveHours]->update_data(QStringLiteral("%1 hrs").arg(hours_text(metrics.total_active_hours)),
                                     QStringLiteral("Total on-floor time"));
    cards_[DeskHours]->update_data(QStringLiteral("%1 hrs").arg(hours_text(metrics.total_desk_hours)),
                                   QStringLiteral("Workstation time"));
    _fill_banner(metrics);
    _fill_timesheet(metrics);
}

void IndividualReportDialog::_fill_banner(const MonthlyMetrics& metrics)
{
    // The three banner states share one layout and differ in colours and weight, so a change of
    // shape is made here once.
    const auto sheet = [](const char* background, const char* border, const char* text, int weight) {
        return QStringLiteral("QLabel { background-color: %1; border: 1px solid %2; color: %3;"
                              " border-radius: 8px; padding: 8px 12px; font-weight: %4; }")
            .arg(QLatin1String(background), QLatin1String(border), QLatin1String(text))
            .arg(weight);
    };
    // The state comes from late_policy_state, not from a comparison made here, so the limit is
    // printed in the texts but not tested in this method.
    switch (late_policy_state(metrics)) {
    case LatePolicyState::Breach:
        policy_banner_->setStyleSheet(sheet("#FEE2E2", "#F87171", "#991B1B", 800));
        policy_banner_->setText(QStringLiteral("LATE ATTENDANCE POLICY BREACH: %1 has recorded %2 late arrivals this "
                                               "month. The maximum allowable policy threshold is %3 days. Admin "
                                               "clearance / action required.")
                                    .arg(QString::fromStdString(employee_.name))
                                    .arg(metrics.late_count)
                                    .arg(metrics.max_acceptable_lates));
        break;
    case LatePolicyState::Warning:
        policy_banner_->setStyleSheet(sheet("#FEF3C7", "#FCD34D", "#92400E", 600));
        policy_banner_->setText(QStringLiteral("ATTENDANCE WARNING: %1 late arrival(s) logged. Within allowable limit "
                                               "(%2 days max).")
                                    .arg(metrics.late_count)
                                    .arg(metrics.max_acceptable_lates));
        break;
    case LatePolicyState::Perfect:
        policy_banner_->setStyleSheet(sheet("#ECFDF5", "#A7F3D0", "#065F46", 600));
        // Month and year are taken from the metrics, so the sentence names the month its figures
        // belong to.
        policy_banner_->setText(QStringLiteral("PERFECT ATTENDANCE RECORD: Zero late arrivals logged for %1 %2.")
                                    .arg(english_month_name(metrics.month))
                                    .arg(metrics.year));
        break;
    }
}

void IndividualReportDialog::_fill_timesheet(const MonthlyMetrics& metrics)
{
    // Sorting must be off while rows are filled. With it on, setting a cell in the sorted column
    // could move the row at once, and the remaining cells would be written into a different one.
    timesheet_->setSortingEnabled(false);
    timesheet_->setRowCount(0);
    // One lookup covers the whole month, instead of one query for every row.
    const std::set<std::int64_t> with_evidence = _rows_with_evidence(metrics.records);
    for (const AttendanceRecord& record : metrics.records) {
        const int row = timesheet_->rowCount();
        timesheet_->insertRow(row);
        const auto put = [&](int column, const QString& text) {
            timesheet_->setItem(row, column, new QTableWidgetItem(text));
        };
        put(0, QString::fromStdString(record.date));
        put(1, english_weekday(record.date));
        // An empty time means nothing was recorded, and a dash stands for it. In the next column
        // an empty check-out reads "— (Active)", whichever day the record belongs to.
        put(2, record.first_seen.empty() ? QStringLiteral("—") : QString::fromStdString(record.first_seen));
        put(3, record.check_out.empty() ? QStringLiteral("— (Active)") : QString::fromStdString(record.check_out));
        put(4, QString::fromStdString(format_seconds(record.total_active_seconds)));
        put(5, QString::fromStdString(format_seconds(record.workstation_seconds)));
        auto* status_item = new QTableWidgetItem(QString::fromStdString(record.status));
        status_item->setTextAlignment(Qt::AlignCenter);
        const QString colour = status_colour(record.status);
        // The foreground is set only for a colour that exists; a status without one keeps the
        // table's normal text.
        if (!colour.isEmpty())
            status_item->setForeground(QColor(colour));
        timesheet_->setItem(row, 6, status_item);
        put(7, QString::fromStdString(record.alteration_reason));
        put(kEvidenceColumn, QString());
        QPushButton* evidence = make_evidence_button(timesheet_);
        // A record without an id cannot be matched to evidence and is treated as having none. The
        // id test comes first because it allows the dereference after it.
        set_evidence_available(*evidence, record.id && with_evidence.contains(*record.id));
        // The button outlives both the loop and the metrics, so the subject is a copy captured by
        // value. It names the record and not a row number, so a click still opens the right
        // evidence after the table has been sorted.
        const EvidenceSubject subject{record.id.value_or(0), QString::fromStdString(employee_.name),
                                      QString::fromStdString(record.date)};
        connect(evidence, &QPushButton::clicked, this, [this, subject] { show_evidence(this, db_, prompts_, subject); });
        timesheet_->setCellWidget(row, kEvidenceColumn, evidence);
    }
    // Sorts the finished rows at once by the header's current indicator.
    timesheet_->setSortingEnabled(true);
}

// Evidence is an extra to the timesheet, so a failed lookup is logged and answered with an empty
// set: the month still appears, with no row marked as having evidence. Records without an id are
// left out of the query.
std::set<std::int64_t> IndividualReportDialog::_rows_with_evidence(const std::vector<AttendanceRecord>& records)
{
    std::vector<std::int64_t> ids;
    for (const AttendanceRecord& record : records)
        if (record.id)
            ids.push_back(*record.id);
    try {
        return attendance_with_evidence(db_, ids);
    } catch (const std::exception& error) {
        log_line("IndividualReport", std::string("Evidence not looked up: ") + error.what());
        return {};
    }
}

void IndividualReportDialog::export_csv()
{
    // The month is padded to two digits so that exported files sort by name in calendar order:
    // code E-07 in March 2025 proposes "Monthly_Timesheet_E-07_2025_03.csv".
    const QString proposed = QStringLiteral("Monthly_Timesheet_%1_%2_%3.csv")
                                 .arg(QString::fromStdString(employee_.code))
                                 .arg(year_)
                                 .arg(month_, 2, 10, QLatin1Char('0'));
    const auto path = prompts_.ask_save_file(this, QStringLiteral("Export Monthly Timesheet"), proposed,
                                             QStringLiteral("CSV Files (*.csv)"));
    // A cancelled file dialog ends the export without a message.
    if (!path)
        return;
    try {
        // The month is read again, so the file reflects the database at the time of export and may
        // be newer than the table on screen. Year and month are set first for a person without an
        // id, whose export then carries default figures under the right month.
        MonthlyMetrics metrics;
        metrics.year = year_;
        metrics.month = month_;
        if (employee_.id)
            metrics = monthly_metrics(db_, *employee_.id, year_, month_);
        auto rows = monthly_dossier_rows(employee_, metrics);
        // The first row goes to the writer separately as the header, so monthly_dossier_rows must
        // return at least one row. It is copied before the erase, since a reference to it would no
        // longer be valid afterwards.
        const std::vector<std::string> title = rows.front();
        rows.erase(rows.begin());
        export_data_to_csv(path->toStdString(), title, rows);
    } catch (const std::exception& error) {
        // A failed database read and a failed write both end here, and the return keeps the
        // success message from following.
        prompts_.critical(this, QStringLiteral("Export Failed"),
                          QStringLiteral("Could not export CSV: %1").arg(QString::fromUtf8(error.what())));
        return;
    }
    prompts_.inform(this, QStringLiteral("Export Successful"),
                    QStringLiteral("Monthly timesheet dossier successfully exported to:\n%1").arg(*path));
}

} // namespace qv
