/*
 * Lists cameras from the database in a table and runs the add, edit, delete and restore actions on
 * them. The scope list decides whether the table holds the current mode's cameras or those of all
 * modes. The id shown in the first column ties a row to its database record: an action reads it
 * from the selection, passes the administrator gate and then works by id. Successful changes end
 * in _after_change, which recounts, reloads the table and then tells the listeners.
 */
#include "ui/settings/settings_cameras_page.h"

#include "database/admin_change.h"
#include "ui/shell/admin_gate.h"

#include "database/db_manager.h"
#include "modes/mode_config.h"
#include "ui/settings/camera_edit_dialog.h"
#include "ui/widgets/qt_text.h"
#include "ui/widgets/settings_card.h"
#include "ui/shell/user_prompts.h"
#include "utils/log.h"
#include "video/source_url.h"

#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>

namespace qv {

namespace {

// These two keys are stored as item data in the scope list and compared there, so the visible
// labels can change with the counts without upsetting the choice.
const QString kScopeCurrent = QStringLiteral("current");
const QString kScopeAll = QStringLiteral("all");

// Looks the id up in MODES and returns its name. An id not found there is shown with a capital
// first letter and the rest in lower case, so "nIGHT" would read "Night"; an empty id stays empty.
QString mode_display_name(const QString& mode_id)
{
    for (const ModeDefinition& mode : MODES)
        if (to_qstring(mode.mode_id) == mode_id)
            return to_qstring(mode.name);
    return mode_id.left(1).toUpper() + mode_id.mid(1).toLower();
}

// Network cameras get a fixed label; other kinds show their stored type in capitals.
QString stream_type_text(const std::string& camera_type)
{
    if (is_camera_source_kind(camera_type, CameraSourceKind::Network))
        return QStringLiteral("IP / RTSP");
    return QString::fromStdString(camera_type).toUpper();
}

// Leaves out the editable flag, so the text cannot be typed over even if the table's edit triggers
// change. The item has no parent here; the table takes ownership when setItem receives it.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

// Builds the controls, connects them, then fills the scope list and the table. The two fill calls
// at the end are both needed, because filling the scope list is done with its signals blocked and
// so does not load the table.
SettingsCamerasPage::SettingsCamerasPage(DatabaseManager& db, PromptsSource prompts, const QString& mode_id,
                                         QWidget* parent)
    : QWidget(parent), db_(db), prompts_(std::move(prompts)), current_mode_(mode_id)
{
    setObjectName(QStringLiteral("settingsCamerasPage"));
    // Set by make_settings_scroll through the pointer; the card is added to this column at the
    // end.
    QVBoxLayout* column = nullptr;
    make_settings_scroll(this, &column);
    SettingsCard card = make_settings_card(
        QStringLiteral("Surveillance Camera Streams & Feeds"),
        QStringLiteral("Manage IP video streams, local webcams, and synthetic simulators scoped to active operations."),
        this);

    auto* toolbar = new QHBoxLayout();
    toolbar->addWidget(new QLabel(QStringLiteral("Operational Mode Scope:"), card.frame));
    scope_selector_ = new QComboBox(card.frame);
    scope_selector_->setObjectName(QStringLiteral("scopeCombo"));
    scope_selector_->setMinimumWidth(260);
    scope_selector_->setFixedHeight(30);
    toolbar->addWidget(scope_selector_);
    toolbar->addStretch(1);
    add_ip_button_ = new QPushButton(QStringLiteral("+ Add IP Camera"), card.frame);
    add_ip_button_->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #2563EB; color: white; border: none; font-weight: bold; }"
        "QPushButton:hover { background-color: #1D4ED8; }"));
    add_local_button_ = new QPushButton(QStringLiteral("+ Add Local / Sim"), card.frame);
    edit_button_ = new QPushButton(QStringLiteral("Edit"), card.frame);
    delete_button_ = new QPushButton(QStringLiteral("Delete"), card.frame);
    delete_button_->setStyleSheet(QStringLiteral("QPushButton { color: #EF4444; border: 1px solid #EF4444; }"));
    for (QPushButton* button : {add_ip_button_, add_local_button_, edit_button_, delete_button_}) {
        button->setCursor(Qt::PointingHandCursor);
        toolbar->addWidget(button);
    }
    card.body->addLayout(toolbar);

    table_ = new QTableWidget(0, 6, card.frame);
    table_->setObjectName(QStringLiteral("cameraTable"));
    table_->setHorizontalHeaderLabels({"ID", "Camera Name", "Stream Type", "Source / RTSP Address", "Location",
                                       "Status"});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->setMinimumHeight(240);
    const int widths[] = {50, 190, 110, 300, 160, 95};
    for (int column_index = 0; column_index < 6; ++column_index) {
        table_->setColumnWidth(column_index, widths[column_index]);
        table_->horizontalHeader()->setSectionResizeMode(column_index, QHeaderView::Interactive);
    }
    // Must follow the loop, which sets all six columns to Interactive. The address column then
    // takes the spare width, and its 300 from the list above no longer decides its size.
    table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    card.body->addWidget(table_, 1);
    // Rarely wanted, so below the list rather than among the everyday buttons.
    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    restore_demo_button_ = new QPushButton(QStringLiteral("Restore demonstration cameras"), card.frame);
    restore_demo_button_->setCursor(Qt::PointingHandCursor);
    footer->addWidget(restore_demo_button_);
    card.body->addLayout(footer);
    column->addWidget(card.frame, 1);

    connect(add_ip_button_, &QPushButton::clicked, this, [this] { _add_camera(CameraSourceKind::Network); });
    connect(add_local_button_, &QPushButton::clicked, this, [this] { _add_camera(CameraSourceKind::Synthetic); });
    connect(edit_button_, &QPushButton::clicked, this, &SettingsCamerasPage::_edit_camera);
    connect(delete_button_, &QPushButton::clicked, this, &SettingsCamerasPage::_delete_camera);
    // The confirmation question is asked inside the gated function, so it appears after the
    // administrator check and not before.
    connect(restore_demo_button_, &QPushButton::clicked, this, [this] {
        run_as_admin(this, db_, prompts_(), [this] { _restore_demo_cameras_unlocked(); });
    });
    // The signal carries the new index, which Qt drops because refresh_cameras takes no argument;
    // the method reads the scope from the list itself.
    connect(scope_selector_, &QComboBox::currentIndexChanged, this, &SettingsCamerasPage::refresh_cameras);

    _update_mode_filter_options();
    refresh_cameras();
}

// Relabels the scope list before reloading, since refresh_cameras reads the scope from it. A
// choice of all modes survives the switch.
void SettingsCamerasPage::set_mode(const QString& mode_id)
{
    current_mode_ = mode_id;
    _update_mode_filter_options();
    refresh_cameras();
}

// Rebuilds the two scope entries with fresh counts and puts the earlier choice back. It does not
// reload the table, so callers follow it with refresh_cameras.
void SettingsCamerasPage::_update_mode_filter_options()
{
    qsizetype mode_count = 0;
    qsizetype total = 0;
    // A failed count is only logged. The numbers keep what was read before the failure, zero if
    // nothing was, and the list is still rebuilt.
    try {
        mode_count = static_cast<qsizetype>(db_.get_cameras(false, current_mode_.toStdString()).size());
        total = static_cast<qsizetype>(db_.get_cameras().size());
    } catch (const std::exception& error) {
        log_line("SettingsTab", std::string("Cameras not counted: ") + error.what());
    }
    // Clearing, adding and selecting all move the current index. Without the blocker each move
    // would run refresh_cameras on a half-built list; it lasts until the method returns.
    const QSignalBlocker blocker(scope_selector_);
    // Read before clear() wipes it. On the first call the list is empty and its index is -1, so
    // the current mode is taken.
    const QString remembered = scope_selector_->currentIndex() >= 0 ? scope_selector_->currentData().toString()
                                                                      : kScopeCurrent;
    scope_selector_->clear();
    scope_selector_->addItem(
        QStringLiteral("Active Mode: %1 (%2 Cameras)").arg(mode_display_name(current_mode_)).arg(mode_count),
        kScopeCurrent);
    scope_selector_->addItem(QStringLiteral("All Sector Modes (%1 Total Streams)").arg(total), kScopeAll);
    const int found = scope_selector_->findData(remembered);
    scope_selector_->setCurrentIndex(found >= 0 ? found : 0);
}

// Reloads the table for the chosen scope. If the read fails, the error is logged and the table
// ends up empty rather than showing old rows.
void SettingsCamerasPage::refresh_cameras()
{
    std::vector<Camera> cameras;
    try {
        if (scope_selector_->currentData().toString() == kScopeAll)
            cameras = db_.get_cameras();
        else
            cameras = db_.get_cameras(false, current_mode_.toStdString());
    } catch (const std::exception& error) {
        log_line("SettingsTab", std::string("Cameras not read: ") + error.what());
    }
    // Going through zero rows drops the old items and the selection. Otherwise a selected row
    // number could stay selected while now showing another camera.
    table_->setRowCount(0);
    table_->setRowCount(static_cast<int>(cameras.size()));
    for (int row = 0; row < static_cast<int>(cameras.size()); ++row) {
        const Camera& camera = cameras[static_cast<std::size_t>(row)];
        // _selected_camera_id and _delete_unlocked read this text back as the camera's id, so it
        // must stay a plain number in column 0.
        table_->setItem(row, 0, cell(QString::number(camera.id.value_or(0))));
        table_->setItem(row, 1, cell(QString::fromStdString(camera.name)));
        table_->setItem(row, 2, cell(stream_type_text(camera.camera_type)));
        // The cell holds the masked form, so it cannot be used to rebuild the source;
        // _edit_unlocked reads the record from the database instead.
        table_->setItem(row, 3, cell(QString::fromStdString(masked_source_url(camera.source))));
        // A camera without a location shows its mode here, for example "Mode: office".
        const QString location = QString::fromStdString(camera.location);
        table_->setItem(row, 4, cell(location.isEmpty() ? QStringLiteral("Mode: %1").arg(QString::fromStdString(camera.mode))
                                                        : location));
        QTableWidgetItem* status = cell(camera.is_active ? QStringLiteral("ACTIVE") : QStringLiteral("STANDBY"));
        status->setForeground(camera.is_active ? QColor(0x04, 0x78, 0x57) : QColor(0x47, 0x55, 0x69));
        status->setTextAlignment(Qt::AlignCenter);
        table_->setItem(row, 5, status);
    }
}

// Common end of a successful change. The signal goes out last, so listeners find this page already
// up to date.
void SettingsCamerasPage::_after_change()
{
    _update_mode_filter_options();
    refresh_cameras();
    emit cameras_changed();
}

// Passing nullopt in place of a camera marks this as a new one, in contrast to _edit_unlocked. The
// list is reloaded only if the dialog was accepted; cancelling leaves everything as it was.
void SettingsCamerasPage::_add_camera(CameraSourceKind initial_kind)
{
    run_as_admin(this, db_, prompts_(), [this, initial_kind] {
        CameraEditDialog dialog(db_, prompts_, std::nullopt, initial_kind, current_mode_, this);
        if (prompts_().run_dialog(dialog) == QDialog::Accepted)
            _after_change();
    });
}

// Finds the topmost selected row and returns the id in its first cell. The action word is put into
// the message shown when nothing is selected.
qint64 SettingsCamerasPage::_selected_camera_id(const QString& action)
{
    const QList<QTableWidgetItem*> selected = table_->selectedItems();
    if (selected.isEmpty()) {
        prompts_().inform(this, QStringLiteral("Selection Required"),
                          QStringLiteral("Please select a camera to %1.").arg(action));
        return -1;
    }
    // The selection holds one item per selected cell, in no promised order, so the smallest row is
    // searched for. Items in rows 4, 2 and 2 give row 2.
    int first_row = selected.front()->row();
    for (const QTableWidgetItem* item : selected)
        first_row = std::min(first_row, item->row());
    bool ok = false;
    const qint64 id = table_->item(first_row, 0)->text().toLongLong(&ok);
    return ok ? id : -1;
}

// Settles the id before the administrator check, so the target stays the same camera even if the
// table is reloaded meanwhile.
void SettingsCamerasPage::_edit_camera()
{
    const qint64 id = _selected_camera_id(QStringLiteral("edit"));
    if (id >= 0)
        run_as_admin(this, db_, prompts_(), [this, id] { _edit_unlocked(id); });
}

// Searches the full camera list, whatever the scope, for the id. If the read fails or the camera
// is gone, the method ends without opening a dialog.
void SettingsCamerasPage::_edit_unlocked(qint64 id)
{
    std::optional<Camera> found;
    try {
        for (Camera& camera : db_.get_cameras())
            if (camera.id && *camera.id == id)
                found = std::move(camera);
    } catch (const std::exception& error) {
        log_line("SettingsTab", std::string("Cameras not read: ") + error.what());
    }
    if (!found)
        return;
    CameraEditDialog dialog(db_, prompts_, found, CameraSourceKind::Network, current_mode_, this);
    if (prompts_().run_dialog(dialog) == QDialog::Accepted)
        _after_change();
}

void SettingsCamerasPage::_delete_camera()
{
    const qint64 id = _selected_camera_id(QStringLiteral("delete"));
    if (id >= 0)
        run_as_admin(this, db_, prompts_(), [this, id] { _delete_unlocked(id); });
}

// Asks for confirmation, checks the session again, then deletes by id. The name serves the
// question and the trail entry; the deletion itself does not depend on it.
void SettingsCamerasPage::_delete_unlocked(qint64 id)
{
    // The bound is tested before the cell is touched. If no row carries the id, row ends equal to
    // rowCount and the name stays empty.
    int row = 0;
    while (row < table_->rowCount() && table_->item(row, 0)->text() != QString::number(id))
        ++row;
    const QString name = row < table_->rowCount() ? table_->item(row, 1)->text() : QString();
    if (!prompts_().ask_yes_no(this, QStringLiteral("Confirm Delete"),
                               QStringLiteral("Are you sure you want to delete camera '%1' (ID: #%2)?").arg(name).arg(id)))
        return;
    // The question can stay open for a long time, so the session is checked again right before the
    // write.
    if (!admin_still_open(this, db_, prompts_()))
        return;
    try {
        // The deletion and its trail entry share one AdminChange. An exception from either skips
        // commit() and leads to the error message.
        AdminChange change(db_);
        db_.delete_camera(id);
        change.record("Camera deleted", QStringLiteral("%1 (#%2)").arg(name).arg(id).toStdString(), "");
        change.commit();
    } catch (const std::exception& error) {
        prompts_().critical(this, QStringLiteral("Delete Failed"),
                            QStringLiteral("The camera could not be deleted: %1").arg(error.what()));
        return;
    }
    _after_change();
}

// Demonstration cameras come back only on request: each one missing by name
// is added with its zone, switched on like a new database's.
void SettingsCamerasPage::_restore_demo_cameras_unlocked()
{
    // Asked first because the new cameras will be recorded; declining ends the method with nothing
    // written.
    if (!prompts_().ask_yes_no(this, QStringLiteral("Restore Demonstration Cameras"),
                               QStringLiteral("Add back every demonstration camera that is missing? They show "
                                              "synthetic scenes and are recorded like any other camera.")))
        return;
    if (!admin_still_open(this, db_, prompts_()))
        return;
    std::size_t added = 0;
    try {
        AdminChange change(db_);
        // The number added is the difference of two counts around the seeding: 12 before and 15
        // after gives 3.
        const std::size_t before = db_.get_cameras().size();
        db_.seed_mode_cameras();
        added = db_.get_cameras().size() - before;
        // If nothing was missing, no trail entry is written.
        if (added > 0)
            change.record("Demonstration cameras restored", std::to_string(before) + " cameras",
                          std::to_string(before + added) + " cameras");
        change.commit();
    } catch (const std::exception& error) {
        prompts_().critical(this, QStringLiteral("Restore Failed"),
                            QStringLiteral("The demonstration cameras could not be restored: %1").arg(error.what()));
        return;
    }
    prompts_().inform(this, QStringLiteral("Demonstration Cameras"),
                      added > 0 ? QStringLiteral("%1 demonstration cameras added.").arg(added)
                                : QStringLiteral("Every demonstration camera is already there. Nothing was added."));
    // With nothing added there is no reason to send cameras_changed and disturb the listeners.
    if (added > 0)
        _after_change();
}

} // namespace qv
