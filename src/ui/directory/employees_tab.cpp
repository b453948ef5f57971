/*
 * Builds the personnel directory page and keeps it current, showing one employee list as a grid of
 * badge cards or as a roster table. reload_employees reads the list from the database, replaces
 * the cards and then lays them out, polls presence and fills the table. A timer repeats the poll,
 * which hands each card its attendance record for the current shift day. The cards are also where
 * presence is stored: the on-floor filter and the table's presence column read it back from them,
 * so a poll has to come before anything that shows presence. Search text and resizing only
 * rearrange what is already loaded.
 */
#include "ui/directory/employees_tab.h"

#include "attendance/current_shift_day.h"

#include "database/attendance_status.h"
#include "database/evidence_lookup.h"
#include "database/db_manager.h"
#include "modes/mode_config.h"
#include "settings/setting_values.h"
#include "ui/directory/directory_format.h"
#include "ui/directory/employee_id_card.h"
#include "ui/shell/admin_gate.h"
#include "ui/widgets/qt_text.h"
#include "ui/shell/user_prompts.h"
#include "utils/live_time.h"
#include "utils/log.h"

#include <QButtonGroup>
#include <QEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace qv {

namespace {

// These texts are both the combo box entries and the values _arrange_cards_grid compares with, so
// the two uses cannot drift apart. "All Personnel" equals neither and therefore filters nothing.
const QString kFilterOnFloor = QStringLiteral("On-Floor Only");
const QString kFilterAway = QStringLiteral("Away / Grayed Out Only");
constexpr int kCardSpacing = 14;

// Makes an item that the table owns once setItem takes it. A default QColor is invalid, which
// leaves the text in the table's normal colour.
QTableWidgetItem* cell(const QString& text, const QColor& colour = QColor())
{
    auto* item = new QTableWidgetItem(text);
    if (colour.isValid())
        item->setForeground(colour);
    return item;
}

} // namespace

// The order matters: reload_employees needs the search box and filter from the toolbar as well as
// the grid and table from the views, so it runs after both are built. It also does the first poll,
// so presence is filled in before the timer's first tick.
EmployeesTab::EmployeesTab(DatabaseManager& db, FaceEngine* face_engine, MultiStreamManager* streams,
                           QWidget* parent)
    : QWidget(parent), db_(db), face_engine_(face_engine), streams_(streams), prompts_(&default_prompts())
{
    setObjectName(QStringLiteral("employeesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    column->addWidget(_build_toolbar());
    // The lock bar gets a function instead of a reference to the prompts, so prompts_ is read at
    // the moment of use and a later change of that pointer takes effect.
    lock_bar_ = new AdminLockBar(db_, [this]() -> UserPrompts& { return *prompts_; }, this);
    column->addWidget(lock_bar_);
    column->addWidget(_build_views(), 1);

    reload_employees();
    poll_timer_ = new QTimer(this);
    connect(poll_timer_, &QTimer::timeout, this, &EmployeesTab::_poll_live_tracking);
    poll_timer_->start(kPollIntervalMs);
}

QWidget* EmployeesTab::_build_toolbar()
{
    // Two rows, so that the page fits the window's smallest content area:
    // titles and the administrative actions, then search, filter, the dwell
    // refresh and the view switch.
    auto* bar = new QWidget(this);
    // The style sheet below selects by this object name, which limits the tighter padding to the
    // buttons inside the toolbar.
    bar->setObjectName(QStringLiteral("directoryToolbar"));
    bar->setStyleSheet(QStringLiteral("#directoryToolbar QPushButton { padding: 6px 10px; }"));
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    rows->addLayout(row);
    rows->addLayout(filters);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_label_ = new QLabel(QStringLiteral("Personnel Directory & Biometric Profiles"), bar);
    title_label_->setObjectName(QStringLiteral("cardTitle"));
    title_label_->setStyleSheet(QStringLiteral("QLabel { font-size: 17px; font-weight: 800; }"));
    // With the Ignored policy the label's text width no longer counts towards the row's width, so
    // a long title cannot push the window wider.
    title_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // a long mode title may be cut
    summary_label_ = new QLabel(QStringLiteral("0 On-Floor  |  0 Away"), bar);
    summary_label_->setObjectName(QStringLiteral("presenceSummary"));
    summary_label_->setStyleSheet(QStringLiteral("QLabel { color: #059669; font-weight: 700; }"));
    titles->addWidget(title_label_);
    titles->addWidget(summary_label_);
    row->addLayout(titles, 1);

    search_box_ = new QLineEdit(bar);
    search_box_->setPlaceholderText(QStringLiteral("Search personnel by name, badge, role..."));
    search_box_->setFixedWidth(240);
    filters->addWidget(search_box_);
    presence_filter_ = new QComboBox(bar);
    // Adding the entries moves the current index from -1 to 0 and emits currentIndexChanged. The
    // signal is connected further down, because its handler uses the card grid and table, which do
    // not exist yet at this point.
    presence_filter_->addItems({QStringLiteral("All Personnel"), kFilterOnFloor, kFilterAway});
    presence_filter_->setFixedWidth(160);
    filters->addWidget(presence_filter_);
    filters->addStretch(1);
    refresh_button_ = new QPushButton(QStringLiteral("Refresh Dwell"), bar);
    refresh_button_->setToolTip(QStringLiteral("Re-query today's active dwell seconds and presence states from database"));
    filters->addWidget(refresh_button_);

    view_group_ = new QButtonGroup(bar);
    view_group_->setExclusive(true);
    badges_button_ = new QPushButton(QStringLiteral("ID Badges"), bar);
    table_button_ = new QPushButton(QStringLiteral("Roster Table"), bar);
    for (QPushButton* button : {badges_button_, table_button_}) {
        button->setCheckable(true);
        view_group_->addButton(button);
        filters->addWidget(button);
    }
    // setChecked does not emit clicked, so this only marks the button. It agrees with the stack,
    // whose first page, the cards, is current from the start.
    badges_button_->setChecked(true);

    reset_button_ = new QPushButton(QStringLiteral("Reset Today's Attendance"), bar);
    reset_button_->setToolTip(
        QStringLiteral("Reset all attendance and sightings for today (forces personnel to sight again)"));
    alter_button_ = new QPushButton(QStringLiteral("Alter Status (Admin)"), bar);
    alter_button_->setToolTip(QStringLiteral(
        "Admin Clearance: Manually alter Clock-In/Out and floor status (Requires Password)"));
    enroll_button_ = new QPushButton(QStringLiteral("+ Enroll Personnel"), bar);
    enroll_button_->setObjectName(QStringLiteral("primaryButton"));
    for (QPushButton* button : {reset_button_, alter_button_, enroll_button_})
        row->addWidget(button);

    // These handlers use widgets that _build_views creates later. That works because they run only
    // on a signal, after the constructor has built both parts.
    connect(search_box_, &QLineEdit::textChanged, this, [this] {
        _arrange_cards_grid();
        _refresh_table();
    });
    connect(presence_filter_, &QComboBox::currentIndexChanged, this, [this] {
        _arrange_cards_grid();
        _refresh_table();
    });
    connect(badges_button_, &QPushButton::clicked, this, [this] { view_stack_->setCurrentIndex(0); });
    connect(table_button_, &QPushButton::clicked, this, [this] { view_stack_->setCurrentIndex(1); });
    connect(refresh_button_, &QPushButton::clicked, this, &EmployeesTab::_poll_live_tracking);
    connect(reset_button_, &QPushButton::clicked, this, &EmployeesTab::_on_reset_today);
    connect(alter_button_, &QPushButton::clicked, this, &EmployeesTab::_on_alter_status_toolbar);
    connect(enroll_button_, &QPushButton::clicked, this, [this] { _open_enroll_dialog(nullptr); });
    return bar;
}

// Page 0 is the card grid and page 1 the table; the toolbar's view buttons switch by these
// numbers, so the order of the addWidget calls must stay.
QWidget* EmployeesTab::_build_views()
{
    view_stack_ = new QStackedWidget(this);

    card_scroll_ = new QScrollArea(view_stack_);
    // The host widget follows the viewport's width, so the number of columns can be worked out
    // from the viewport alone and the page scrolls vertically.
    card_scroll_->setWidgetResizable(true);
    card_scroll_->setFrameShape(QFrame::NoFrame);
    card_host_ = new QWidget(card_scroll_);
    card_host_->setStyleSheet(EmployeeIdCard::shared_style_sheet());
    card_grid_ = new QGridLayout(card_host_);
    card_grid_->setSpacing(kCardSpacing);
    // Without the alignment a grid with few cards would spread them over the whole viewport
    // instead of packing them into the top left corner.
    card_grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    card_scroll_->setWidget(card_host_);
    // The viewport gets its new width after the tab's own resize event.
    card_scroll_->viewport()->installEventFilter(this);
    view_stack_->addWidget(card_scroll_);

    table_ = new QTableWidget(0, 8, view_stack_);
    table_->setObjectName(QStringLiteral("rosterTable"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    // One width per table column. The loop, the column count given to the table, the header labels
    // and the cells set in _refresh_table must all agree on these eight columns.
    const int widths[] = {50, 110, 170, 150, 150, 120, 130, 130};
    for (int column = 0; column < 8; ++column) {
        table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Interactive);
        table_->setColumnWidth(column, widths[column]);
    }
    // Has to follow the loop, which sets every column to Interactive. The name column then takes
    // up the spare width, so its 170 above does not hold.
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    _apply_table_headers();
    // The employee is found through the text of column 0, not the row number, because a search
    // leaves rows out. That cell must therefore stay a plain number.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (const QTableWidgetItem* id = table_->item(row, 0))
            _open_report(id->text().toLongLong());
    });
    view_stack_->addWidget(table_);
    return view_stack_;
}

// Takes the person and department words from the current mode. The labels are in the order in
// which _refresh_table fills the cells.
void EmployeesTab::_apply_table_headers()
{
    const ModeDefinition& mode = get_mode(current_mode_.toStdString());
    table_->setHorizontalHeaderLabels({QStringLiteral("ID"),
                                       QStringLiteral("%1 Code").arg(to_qstring(mode.person_term)),
                                       QStringLiteral("Full Name"), to_qstring(mode.department_term),
                                       QStringLiteral("Role / Title"), QStringLiteral("Access Level"),
                                       QStringLiteral("Biometric Profile"), QStringLiteral("Live Presence")});
}

void EmployeesTab::set_mode(const QString& mode)
{
    const ModeDefinition& definition = get_mode(mode.toStdString());
    // Stores the id of the definition that was found, not the argument, so the headers applied
    // below come from the same definition as the title.
    current_mode_ = to_qstring(definition.mode_id);
    const QString person = to_qstring(definition.person_term);
    title_label_->setText(QStringLiteral("%1 Directory & Smart Badges").arg(person));
    enroll_button_->setText(QStringLiteral("+ Enroll %1").arg(person));
    _apply_table_headers();
    reload_employees();
}

// Returns null for an id without a card, which callers have to check. The pointer is good until
// the next reload, which replaces the cards.
EmployeeIdCard* EmployeesTab::card(qint64 employee_id) const
{
    const auto found = cards_map_.find(employee_id);
    return found == cards_map_.end() ? nullptr : found->second;
}

// An employee without an id never matches, since an empty optional is unequal to any value. The
// result points into all_employees_ and must not be kept across reload_employees.
const Employee* EmployeesTab::_find_employee(qint64 employee_id) const
{
    for (const Employee& employee : all_employees_)
        if (employee.id == employee_id)
            return &employee;
    return nullptr;
}

// Replaces the list and every card. If the query throws, the assignment has not happened, so the
// old list and its cards still belong together.
void EmployeesTab::reload_employees()
{
    try {
        all_employees_ = db_.get_employees();
    } catch (const std::exception& error) {
        log_line("EmployeesTab", std::string("Personnel not reloaded: ") + error.what());
        return; // the cards shown stay as they are
    }
    // deleteLater acts only once control is back in the event loop, so the old cards are taken out
    // of the grid and hidden first; otherwise they would show beneath the new ones until then.
    for (auto& [id, card] : cards_map_) {
        card_grid_->removeWidget(card);
        card->hide();
        // Later: the card may be the sender of the signal that led here (Delete, Edit).
        card->deleteLater();
    }
    cards_map_.clear();

    // An employee without an id gets no card, because the map and the cards' signals identify
    // people by id.
    for (const Employee& employee : all_employees_) {
        if (!employee.id)
            continue;
        auto* made = new EmployeeIdCard(employee, card_host_);
        connect(made, &EmployeeIdCard::locate_requested, this, &EmployeesTab::_on_locate);
        connect(made, &EmployeeIdCard::edit_requested, this, &EmployeesTab::_on_edit);
        connect(made, &EmployeeIdCard::delete_requested, this, &EmployeesTab::_on_delete);
        connect(made, &EmployeeIdCard::alter_status_requested, this, &EmployeesTab::_on_alter_status);
        connect(made, &EmployeeIdCard::report_requested, this, &EmployeesTab::_open_report);
        connect(made, &EmployeeIdCard::calibrate_requested, this, &EmployeesTab::calibrate_requested);
        connect(made, &EmployeeIdCard::evidence_requested, this, &EmployeesTab::_open_evidence);
        cards_map_[*employee.id] = made;
    }
    // The poll comes before the table because the table takes presence and attendance from the
    // cards, and new cards know neither until they are polled.
    _arrange_cards_grid();
    _poll_live_tracking();
    _refresh_table();
}

bool EmployeesTab::_matches_search(const Employee& employee) const
{
    const QString needle = search_box_->text().trimmed().toLower();
    if (needle.isEmpty())
        return true;
    // The four texts are filled in by a single arg call, so a "%2" inside a name stays as it is.
    // Joined by spaces, they also match across fields: "doe e12" finds Jane Doe with code E12.
    const QString haystack = QStringLiteral("%1 %2 %3 %4")
                                 .arg(QString::fromStdString(employee.name), QString::fromStdString(employee.code),
                                      QString::fromStdString(employee.department),
                                      QString::fromStdString(employee.role))
                                 .toLower();
    return haystack.contains(needle);
}

// Lays out the cards that pass search and filter, in the order of all_employees_. Removing a
// widget from the grid neither deletes nor hides it, so cards that fail are hidden explicitly.
void EmployeesTab::_arrange_cards_grid()
{
    for (auto& [id, card] : cards_map_)
        card_grid_->removeWidget(card);
    // Remembered so that eventFilter can tell whether a new width changes anything. It is the
    // divisor below, so it must be at least 1.
    grid_columns_ = card_grid_columns(card_scroll_->viewport()->width(), width());

    const QString filter = presence_filter_->currentText();
    int placed = 0;
    for (const Employee& employee : all_employees_) {
        EmployeeIdCard* shown = employee.id ? card(*employee.id) : nullptr;
        if (!shown)
            continue;
        // The filter knows only detected or not: anyone the last poll did not find on the floor,
        // for whatever reason, counts as away.
        const bool hidden = !_matches_search(employee) || (filter == kFilterOnFloor && !shown->is_detected()) ||
                            (filter == kFilterAway && shown->is_detected());
        if (hidden) {
            shown->hide();
            continue;
        }
        // Cells are counted by cards placed, not by list position, so hidden cards leave no gaps.
        // With 3 columns, the fifth card has placed = 4 and goes to row 1, column 1.
        card_grid_->addWidget(shown, placed / grid_columns_, placed % grid_columns_,
                              Qt::AlignTop | Qt::AlignLeft);
        shown->show();
        ++placed;
    }
}

// Gives every card its record and refreshes the totals. If the records or the time format cannot
// be read, it returns before touching a card, and the last known presence stays on screen.
void EmployeesTab::_poll_live_tracking()
{
    std::vector<AttendanceRecord> records;
    std::string time_format;
    try {
        records = current_shift_day_records(db_);
        time_format = read_text(db_, setting::kTimeFormat);
    } catch (const std::exception& error) {
        log_line("EmployeesTab", std::string("Presence poll failed: ") + error.what());
        return;
    }
    // Holds pointers into records, which must not grow or be reassigned while the map is in use.
    // Should an employee have two records, emplace keeps the first.
    std::unordered_map<std::int64_t, const AttendanceRecord*> by_employee;
    by_employee.reserve(records.size());
    std::vector<std::int64_t> attendance_ids;
    for (const AttendanceRecord& record : records) {
        by_employee.emplace(record.employee_id, &record);
        if (record.id)
            attendance_ids.push_back(*record.id);
    }
    // One lookup covers all the records. If it fails the set stays empty: presence is still
    // updated, but no card offers evidence until a later poll succeeds.
    std::set<std::int64_t> with_evidence;
    try {
        with_evidence = attendance_with_evidence(db_, attendance_ids);
    } catch (const std::exception& error) {
        log_line("EmployeesTab", std::string("Evidence not looked up: ") + error.what());
    }

    int on_floor = 0;
    int away = 0;
    // Goes through all cards, including those hidden by search or filter, so the summary counts
    // the whole directory. With 5 cards and 2 active it reads 2 on-floor and 3 away. An employee
    // without a record is passed on as null.
    for (auto& [id, shown] : cards_map_) {
        const auto found = by_employee.find(id);
        const AttendanceRecord* record = found == by_employee.end() ? nullptr : found->second;
        const bool active = is_attendance_record_active(record);
        shown->set_detected(active, record, time_format);
        shown->set_evidence(record && record->id && with_evidence.contains(*record->id) ? record->id : std::nullopt);
        ++(active ? on_floor : away);
    }
    summary_label_->setText(QStringLiteral("%1 On-Floor  |  %2 Away").arg(on_floor).arg(away));
}

// Rebuilds the rows from nothing, so row numbers do not last from one call to the next.
void EmployeesTab::_refresh_table()
{
    table_->setRowCount(0);
    const QColor dark_green(QStringLiteral("#065F46"));
    const QColor grey(QStringLiteral("#64748B"));
    for (const Employee& employee : all_employees_) {
        if (!employee.id || !_matches_search(employee))
            continue;
        const int row = table_->rowCount();
        table_->insertRow(row);
        table_->setItem(row, 0, cell(QString::number(*employee.id)));
        table_->setItem(row, 1, cell(QString::fromStdString(employee.code)));
        table_->setItem(row, 2, cell(QString::fromStdString(employee.name)));
        table_->setItem(row, 3, cell(QString::fromStdString(employee.department)));
        table_->setItem(row, 4, cell(employee.role.empty() ? QStringLiteral("—") : QString::fromStdString(employee.role)));
        // Level 3 and above is marked and coloured, so 3 gives "Level 3 (Admin)" and 2 gives
        // "Level 2" in the normal colour.
        const bool admin = employee.access_level >= 3;
        table_->setItem(row, 5, cell(QStringLiteral("Level %1%2").arg(employee.access_level)
                                         .arg(admin ? QStringLiteral(" (Admin)") : QString()),
                                     admin ? QColor(QStringLiteral("#1E3A8A")) : QColor()));
        // A stored but empty embedding counts as missing, the same as none at all.
        const bool enrolled = employee.embedding && !employee.embedding->empty();
        table_->setItem(row, 6, enrolled ? cell(QStringLiteral("Enrolled (128-D)"), dark_green)
                                         : cell(QStringLiteral("Missing"), QColor(QStringLiteral("#991B1B"))));

        const EmployeeIdCard* shown = card(*employee.id);
        // Points into the card's own copy of the record, which nothing in this loop changes.
        const AttendanceRecord* record =
            shown && shown->current_attendance() ? &*shown->current_attendance() : nullptr;
        QString presence = QStringLiteral("Away");
        // Dereferences record without a test, so it may be called only in the branches below that
        // have already checked it.
        const auto live_duration = [record] {
            return format_duration(calculate_live_active_seconds(record->first_seen, record->check_out,
                                                                 record->total_active_seconds));
        };
        // Detected with a record reads "Online", with a late mark if the status says so. Otherwise
        // a record with a check-out time reads "Clocked Out". Everything else, such as an
        // undetected person with no check-out, stays "Away".
        if (shown && shown->is_detected() && record) {
            presence = QStringLiteral("Online%1 (%2)")
                           .arg(status::is_late(record->status) ? QStringLiteral(" [LATE]") : QString(),
                                live_duration());
        } else if (record && !record->check_out.empty()) {
            presence = QStringLiteral("Clocked Out (%1)").arg(live_duration());
        }
        const bool online = shown && shown->is_detected();
        table_->setItem(row, 7, cell(presence, online ? dark_green : grey));
    }
}

bool EmployeesTab::eventFilter(QObject* watched, QEvent* event)
{
    // Rearranges only when the column count changes, so most steps of dragging the window's edge
    // cost one calculation. The event is then passed on, so the viewport still handles its own
    // resize.
    if (watched == card_scroll_->viewport() && event->type() == QEvent::Resize) {
        const int columns = card_grid_columns(card_scroll_->viewport()->width(), width());
        if (columns != grid_columns_)
            _arrange_cards_grid();
    }
    return QWidget::eventFilter(watched, event);
}

// Lays out again on each resize of the tab, because the tab's own width also goes into the column
// count. The viewport may still have its old width here; eventFilter catches that change.
void EmployeesTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _arrange_cards_grid();
}

// Updates layout and presence at once when the page appears, instead of leaving older values up
// until the next timer tick.
void EmployeesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _arrange_cards_grid();
    _poll_live_tracking();
}

} // namespace qv
