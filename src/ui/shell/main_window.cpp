/*
 * Ties the pages, the camera streams and the administrator session together in one window. The
 * constructor builds the widgets, connects the signals and then applies the stored mode, which
 * sets up the pages and starts the cameras. Navigation goes through switch_page(), which puts
 * stored footage behind the PIN and leaves the display to _show_page(). The session is shared
 * through the database object, so locking it anywhere also closes stored footage, which the
 * clock's tick notices.
 */
#include "ui/shell/main_window.h"

#include "app/camera_startup.h"
#include "audio/chime.h"
#include "config/constants.h"
#include "database/admin_change.h"
#include "database/db_manager.h"
#include "modes/mode_config.h"
#include "storage/storage_manager.h"
#include "ui/footage/cctv_fullscreen_viewer.h"
#include "ui/shell/admin_gate.h"
#include "ui/shell/animations.h"
#include "ui/widgets/qt_text.h"
#include "ui/shell/styles.h"
#include "ui/settings/settings_store.h"
#include "ui/shell/user_prompts.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/time_format.h"
#include "video/multi_stream_manager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

namespace qv {

namespace {

constexpr int kClockIntervalMs = 1000;
constexpr int kAlertBannerMs = 7000;

} // namespace

// A null storage falls back to the shared instance. The stream manager is built from storage_, and
// members are initialised in the order of their declaration, so storage_ has to stay declared
// before stream_manager_.
MainWindow::MainWindow(DatabaseManager& db, FaceEngine* face_engine, StorageManager* storage, CloudSyncEngine* cloud,
                       QWidget* parent)
    : QMainWindow(parent),
      db_(db),
      face_engine_(face_engine),
      prompts_(&default_prompts()),
      storage_(storage ? storage : &StorageManager::instance(&db)),
      cloud_(cloud),
      stream_manager_(new MultiStreamManager(db, storage_, this))
{
    seed_demo_cameras(db_, "MainWindow");
    // Needed before the selector is filled, which looks this id up. _apply_mode() below replaces
    // it with the id that get_mode() settles on.
    current_mode_ = QString::fromStdString(stored_mode_id(db_));

    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("QUORVANTEL — Multi-Sector AI Surveillance & Operations Suite"));
    const QString icon = QString::fromStdString((config::RESOURCES_DIR() / "quorvantel.ico").string());
    if (QFile::exists(icon))
        setWindowIcon(QIcon(icon));
    resize(1420, 900);
    setMinimumSize(1120, 720);

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_build_sidebar());
    row->addWidget(_build_content(), 1);
    setCentralWidget(central);
    // Shown whenever no passing message (mode, connection, alert) is. The
    // window decides itself: the status bar hides its widgets for a message
    // only while it is on screen, so the start-up mode message would have
    // been drawn over this text for its first seconds.
    auto* ready = new QLabel(QStringLiteral("Ready. All AI multi-sector vision pipelines operational."), this);
    ready->setObjectName(QStringLiteral("statusReadyLabel"));
    statusBar()->addWidget(ready, 1);
    connect(statusBar(), &QStatusBar::messageChanged, ready,
            [ready](const QString& message) { ready->setVisible(message.isEmpty()); });
    // By the end of this call the widgets that the rest of the constructor uses must exist, among
    // them mode_combo_, alert_banner_ and the page tabs.
    _build_pages();

    {
        const QSignalBlocker blocker(mode_combo_);
        for (const ModeDefinition& mode : MODES)
            mode_combo_->addItem(to_qstring(mode.name), to_qstring(mode.mode_id));
        // An id that is not in the list gives -1 and leaves the selector empty until _apply_mode()
        // sets it again.
        mode_combo_->setCurrentIndex(mode_combo_->findData(current_mode_));
    }

    alert_hide_timer_ = new QTimer(this);
    alert_hide_timer_->setSingleShot(true);
    connect(alert_hide_timer_, &QTimer::timeout, alert_banner_, &QWidget::hide);

    apply_theme(stored_setting(db_, setting::kActiveTheme));
    // Comes before _apply_mode(), which starts the cameras, so that their first frames and status
    // reports already have receivers.
    _wire_signals();
    _apply_mode(current_mode_);

    clock_timer_ = new QTimer(this);
    connect(clock_timer_, &QTimer::timeout, this, &MainWindow::_update_clock);
    clock_timer_->start(kClockIntervalMs);
    // Draws the time now instead of leaving the label without it until the first tick.
    _update_clock();

    // A screen that locks or a session that goes to the background locks the administrator session.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
            db_.admin_session().lock();
    });
}

MainWindow::~MainWindow()
{
    // Workers first: their queued frames must not reach pages being destroyed.
    stream_manager_->stop_all();
}

// Meant to run once: a second call would connect everything again, and an alert or a beep would
// then come twice.
void MainWindow::_wire_signals()
{
    MultiStreamManager* manager = stream_manager_;
    // The grid is the context object, so the lambda runs in the grid's thread and the connection
    // ends with the grid; the captured pointer is not used after that. The tracks are not passed
    // on.
    connect(manager, &MultiStreamManager::frame_received, camera_grid_,
            [grid = camera_grid_](qint64 camera_id, const cv::Mat& frame, const std::vector<Track>&) {
                grid->handle_frame(camera_id, frame);
            });
    connect(manager, &MultiStreamManager::alert_received, this, &MainWindow::_show_alert);
    // The ledger only reports a clock-in or clock-out; the chime is the window's.
    connect(manager, &MultiStreamManager::attendance_changed, this, [this](qint64, const AttendanceChange& change) {
        if (change.kind == AttendanceChangeKind::ClockedIn)
            play_checkin_beep(&db_);
        else
            play_checkout_beep(&db_);
    });
    connect(manager, &MultiStreamManager::connection_status_changed, this, &MainWindow::_on_connection_status);
    connect(manager, &MultiStreamManager::analysis_rate_changed, camera_grid_, &CameraGridWidget::handle_analysis_rate);
    // Connects the opposite way: a zone edited in the grid makes the manager load that camera's
    // zones again without restarting its stream from here.
    connect(camera_grid_, &CameraGridWidget::zone_modified, manager,
            [manager](qint64 camera_id) { manager->reload_zones(static_cast<std::int64_t>(camera_id)); });
    connect(camera_grid_, &CameraGridWidget::refresh_requested, this, &MainWindow::_reconfigure_cameras);
    connect(camera_grid_, &CameraGridWidget::grid_visibility_changed, manager,
            &MultiStreamManager::update_camera_visibility);
    connect(settings_tab_, &SettingsTab::cameras_changed, this, &MainWindow::_reconfigure_cameras);
    connect(employees_tab_, &EmployeesTab::locate_camera_requested, this, &MainWindow::_on_locate_camera);
    connect(employees_tab_, &EmployeesTab::calibrate_requested, this, &MainWindow::_on_calibrate);
    connect(facial_learner_tab_, &FacialLearnerTab::biometrics_updated, employees_tab_,
            &EmployeesTab::reload_employees);
    connect(settings_tab_, &SettingsTab::theme_changed, this, &MainWindow::apply_theme);
    connect(settings_tab_, &SettingsTab::time_format_changed, this, &MainWindow::_on_time_format_changed);
    connect(stored_footage_tab_, &StoredFootageTab::lock_requested, this, &MainWindow::_on_footage_lock);
    connect(stored_footage_tab_, &StoredFootageTab::storage_settings_requested, this,
            &MainWindow::_on_storage_settings_requested);
    // The settings page gets a callback, so it can refresh the footage page without knowing it.
    settings_tab_->set_footage_refresher([this] { stored_footage_tab_->refresh_storage(); });
    connect(mode_combo_, &QComboBox::currentIndexChanged, this, &MainWindow::_on_mode_selected);
}

// Only the address is kept, so the prompts must outlive the window. The grid and the employees
// page hold their own setting and have to be told as well.
void MainWindow::set_prompts(UserPrompts& prompts)
{
    prompts_ = &prompts;
    camera_grid_->set_prompts(prompts);
    employees_tab_->set_prompts(prompts);
}

void MainWindow::apply_theme(const QString& theme_name)
{
    const QString sheet = get_theme_qss(theme_name);
    setStyleSheet(sheet);
    if (qApp)
        qApp->setStyleSheet(sheet); // dialogs opened later follow the theme too
}

int MainWindow::current_page() const
{
    return page_stack_->currentIndex();
}

// Reads the highlight from the buttons, not from the page stack, and returns -1 when none is
// marked. A button's position in nav_buttons_ is its page index.
int MainWindow::active_nav_page() const
{
    for (std::size_t page = 0; page < nav_buttons_.size(); ++page)
        if (nav_buttons_[page]->property("active").toBool())
            return static_cast<int>(page);
    return -1;
}

void MainWindow::_mark_active_button(int page)
{
    for (std::size_t index = 0; index < nav_buttons_.size(); ++index) {
        QPushButton* button = nav_buttons_[index];
        const bool active = static_cast<int>(index) == page;
        // Unchanged buttons are skipped, which spares them the re-polish below.
        if (button->property("active").toBool() == active)
            continue;
        button->setProperty("active", active);
        // The sheet selects on the property: it applies only after a re-polish.
        button->style()->unpolish(button);
        button->style()->polish(button);
        button->update();
    }
}

bool MainWindow::footage_unlocked() const
{
    // Uses is_open(), so merely asking does not count as a use of the session.
    return db_.admin_session().is_open();
}

void MainWindow::switch_page(int index)
{
    // An index outside the stack is ignored and the current page stays.
    if (index < 0 || index >= page_stack_->count())
        return;
    if (index == static_cast<int>(PageIndex::StoredFootage)) {
        // Stored footage is shown only inside the administrator session.
        _mark_active_button(current_page());
        AdminWording wording;
        wording.ask_label = QStringLiteral("Enter Admin Security PIN / Password to access Stored Footage Mode:");
        wording.denied_text = QStringLiteral("Incorrect Admin Security PIN!\n\nAccess to Stored Footage Mode is "
                                             "strictly restricted to authorized administrators.");
        run_as_admin(this, db_, *prompts_, [this, index] { _show_page(index); }, wording);
        return;
    }
    _show_page(index);
}

// Shows a page without asking for a PIN, so stored footage must be reached through switch_page().
// Choosing the page already shown still renews its titles, which depend on the mode, but does not
// fade it in again.
void MainWindow::_show_page(int index)
{
    if (index == static_cast<int>(PageIndex::StoredFootage))
        stored_footage_tab_->refresh_cameras();

    // The learner runs beside the live cameras, which keep recording and analysing.
    if (index != static_cast<int>(PageIndex::FacialLearner) && facial_learner_tab_->is_streaming())
        facial_learner_tab_->stop_stream();

    // Has to be read before setCurrentIndex(), after which the two would be equal.
    const bool changed = page_stack_->currentIndex() != index;
    page_stack_->setCurrentIndex(index);
    _mark_active_button(index);
    if (changed)
        fade_in_widget(page_stack_->currentWidget(), kPageFadeMs);
    const ContextTitles titles = context_titles(index, get_mode(current_mode_.toStdString()));
    context_title_->setText(titles.title);
    context_subtitle_->setText(titles.subtitle);
}

// Handles a choice in the selector, which has already moved when this runs. With mode A running
// and B chosen, it goes back to A, and _apply_mode() moves it to B only after the PIN is accepted
// and B is stored. A cancelled prompt therefore leaves A both shown and running.
void MainWindow::_on_mode_selected(int index)
{
    const QString mode_id = mode_combo_->itemData(index).toString();
    // The id is empty when the index is -1, and choosing the running mode again needs no PIN.
    if (mode_id.isEmpty() || mode_id == current_mode_)
        return;
    {
        // The selector shows the running mode until the switch is allowed.
        const QSignalBlocker blocker(mode_combo_);
        mode_combo_->setCurrentIndex(mode_combo_->findData(current_mode_));
    }
    // The mode decides which cameras run and record and which attendance rules hold: a site change.
    run_as_admin(this, db_, *prompts_, [this, mode_id] {
        // The mode is stored before it is applied. If storing throws, the return below leaves the
        // old mode running and the selector still showing it.
        try {
            AdminChange change(db_);
            change.set_setting(setting::kActiveMode, mode_id.toStdString());
            change.commit();
        } catch (const std::exception& error) {
            log_line("MainWindow", std::string("Mode not switched: ") + error.what());
            prompts_->critical(this, QStringLiteral("Mode Not Switched"),
                               QStringLiteral("The operating mode could not be stored: %1").arg(error.what()));
            return;
        }
        _apply_mode(mode_id);
    });
}

// Makes a mode the running one, at start-up and after an allowed switch. current_mode_ is set
// first because the later steps read it: the pages, the captions, the titles in _show_page() and
// the choice of cameras.
void MainWindow::_apply_mode(const QString& mode_id)
{
    const ModeDefinition& mode = get_mode(mode_id.toStdString());
    current_mode_ = to_qstring(mode.mode_id);
    // After a switch this writes the same id again; at start-up it replaces an unknown id with its
    // fallback. A failure is only logged, so the mode still runs.
    try {
        db_.set_setting(setting::kActiveMode.name, current_mode_.toStdString());
    } catch (const std::exception& error) {
        log_line("MainWindow", std::string("Active mode not stored: ") + error.what());
    }
    {
        // An unknown stored id shows as its fallback in the selector too.
        const QSignalBlocker blocker(mode_combo_);
        mode_combo_->setCurrentIndex(mode_combo_->findData(current_mode_));
    }

    analytics_hub_->set_mode(current_mode_);
    employees_tab_->set_mode(current_mode_);
    stored_footage_tab_->set_mode(current_mode_);
    settings_tab_->set_mode(current_mode_);

    // removeWidget() takes a widget out of the stack without deleting it. The rest move down by
    // one, so index 0 is right until the stack is empty.
    while (analytics_stack_->count() > 0)
        analytics_stack_->removeWidget(analytics_stack_->widget(0));
    analytics_stack_->addWidget(analytics_hub_);

    set_button_caption(nav_button(PageIndex::Analytics), analytics_button_label(current_mode_));
    set_button_caption(nav_button(PageIndex::Directory), directory_button_label(current_mode_));
    // A mode without the learner hides its button. If that page is open, the switch to Live below
    // leaves it and stops its stream.
    nav_button(PageIndex::FacialLearner)->setVisible(mode.has_facial_learner);
    if (mode.has_facial_learner)
        facial_learner_tab_->set_mode(current_mode_);

    // Live needs no PIN, so this switch happens at once. It also redraws the titles for the new
    // mode, even if Live was already showing.
    switch_page(static_cast<int>(PageIndex::Live));
    start_mode_cameras(*stream_manager_, current_mode_.toStdString(), "MainWindow");
    camera_grid_->reload_cameras(current_mode_);
    statusBar()->showMessage(QStringLiteral("Active Mode: %1 (%2). Streams and analytics refreshed.")
                                 .arg(to_qstring(mode.name), to_qstring(mode.badge)),
                             5000);
}

void MainWindow::_reconfigure_cameras()
{
    // Everything is stopped and then started again for the current mode, so edited settings also
    // reach cameras that were running. The price is that a change to one camera interrupts the
    // others too.
    stream_manager_->stop_all();
    start_mode_cameras(*stream_manager_, current_mode_.toStdString(), "MainWindow");
    camera_grid_->reload_cameras(current_mode_);
}

void MainWindow::_on_connection_status(qint64 camera_id, bool is_online, const QString& message)
{
    camera_grid_->handle_connection_status(camera_id, is_online, message);
    if (is_online)
        statusBar()->showMessage(QStringLiteral("Camera #%1 Stream Online").arg(camera_id), 4000);
    else
        statusBar()->showMessage(QStringLiteral("Camera #%1 Signal Lost: %2").arg(camera_id).arg(message), 7000);
}

void MainWindow::_on_locate_camera(const QString& camera_name)
{
    if (camera_name.trimmed().isEmpty())
        return;
    // The page is shown first, so the camera is brought into focus in a visible grid.
    switch_page(static_cast<int>(PageIndex::Live));
    camera_grid_->focus_on_camera(camera_name);
    statusBar()->showMessage(QStringLiteral("Located personnel on %1").arg(camera_name), 6000);
}

void MainWindow::_on_calibrate(qint64 employee_id)
{
    // Recalibration replaces a person's face vectors: an administrator change.
    run_as_admin(this, db_, *prompts_, [this, employee_id] {
        // Runs only with the session open. The learner page is opened before the employee is
        // selected on it.
        switch_page(static_cast<int>(PageIndex::FacialLearner));
        facial_learner_tab_->select_employee_for_calibration(employee_id);
    });
}

void MainWindow::_on_time_format_changed()
{
    // The clock reads the format from the stored settings, so the new one must be stored before
    // this slot runs.
    _update_clock();
    employees_tab_->reload_employees();
}

void MainWindow::_on_footage_lock()
{
    // Locks first, so that the session is already closed when the footage page is left.
    db_.admin_session().lock();
    _leave_footage();
}

// Serves both the Lock request and the clock's tick, so it does not lock anything itself. The
// full-screen viewer is closed first because changing the page alone would leave it open; the
// pointer is null when there is none.
void MainWindow::_leave_footage()
{
    if (CCTVFullscreenViewer* viewer = stored_footage_tab_->fullscreen_viewer())
        viewer->close();
    switch_page(static_cast<int>(PageIndex::Live));
    statusBar()->showMessage(QStringLiteral("Stored Footage Mode locked. Returned to Live Surveillance."), 4000);
}

void MainWindow::_on_storage_settings_requested()
{
    switch_page(static_cast<int>(PageIndex::Settings));
    settings_tab_->show_category(SettingsTab::Storage);
}

void MainWindow::_show_alert(const Alert& alert)
{
    const QString message = QString::fromStdString(alert.message);
    // The banner shows at most 45 characters of the message and adds the dots even to a shorter
    // one. The status bar gets the full text.
    alert_banner_->setText(QStringLiteral("ALERT [%1]: %2 — %3...")
                               .arg(QString::fromStdString(alert.alert_type).toUpper(),
                                    QString::fromStdString(alert.camera_name), message.left(45)));
    alert_banner_->show();
    statusBar()->showMessage(QStringLiteral("ALERT: %1").arg(message), 8000);
    // Starting a running timer restarts it: a second alert after 5 seconds keeps the banner up
    // until second 12, not 7.
    alert_hide_timer_->start(kAlertBannerMs);
}

void MainWindow::_update_clock()
{
    // Read at each tick, so a changed format shows within about a second. Five past three in the
    // afternoon reads "03:05:00 PM" or "15:05:00".
    const bool twelve_hour = is_12_hour_format(stored_setting(db_, setting::kTimeFormat).toStdString());
    const QDateTime local = now();
    clock_label_->setText(local.toString(twelve_hour ? QStringLiteral("yyyy-MM-dd  hh:mm:ss AP")
                                                     : QStringLiteral("yyyy-MM-dd  HH:mm:ss")));
    // A session that locked (idle, Lock on another page) takes stored footage with it.
    if (current_page() == static_cast<int>(PageIndex::StoredFootage) && !db_.admin_session().is_open())
        _leave_footage();
}

void MainWindow::changeEvent(QEvent* event)
{
    // The event arrives after the state has changed, so isMinimized() already tells the new state.
    // Restoring the window does not open the session again.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        db_.admin_session().lock();
    QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    statusBar()->showMessage(QStringLiteral("Shutting down camera streams..."));
    // The learner has a stream of its own, which stop_all() on the manager does not cover, so it
    // is stopped separately.
    if (facial_learner_tab_->is_streaming())
        facial_learner_tab_->stop_stream();
    stream_manager_->stop_all();
    log_line("MainWindow", "Every camera stopped");
    // The base class handles the event last, after the calls that stop the streams.
    QMainWindow::closeEvent(event);
}

} // namespace qv
