// The main window against real workers on synthetic cameras: modes, the
// footage PIN gate, the learner pause, locating, status messages, themes,
// zones reaching the running worker and shutting down.

#include "scripted_prompts.h"
#include "attendance/attendance_ledger.h"
#include "storage/storage_manager.h"
#include "support/test_cameras.h"
#include "support/test_database.h"
#include "ui/directory/employee_id_card.h"
#include "ui/footage/footage_storage_banner.h"
#include "ui/shell/main_window.h"
#include "ui/settings/settings_display_page.h"
#include "ui/live/single_camera_view.h"
#include "ui/shell/styles.h"
#include "ui/widgets/video_display_label.h"
#include "utils/clock.h"
#include "video/multi_stream_manager.h"
#include "video/stream_worker.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::test {
namespace {

using Ids = std::vector<std::int64_t>;

// Each test gets its own database, storage manager, scripted prompts and, once it calls open(), a
// main window on top of them. Settings and cameras that the window should find at start have to be
// stored before open(); tests that add a camera afterwards do so to check that a page refreshes
// its list.
class MainWindowTest : public ::testing::Test {
protected:
    // The seeded mode cameras stay in the database but are switched off, so a worker found running
    // belongs to a camera the test added or turned on itself. The stored PIN is the one that tests
    // pass as kTestAdminPin.
    MainWindowTest()
    {
        // Only the cameras a test adds run (small synthetic scenes); nothing is recorded.
        db_->seed_mode_cameras();
        deactivate_all_cameras(db_.db());
        db_->set_setting("storage_recording_enabled", "false");
        db_.store_admin_pin();
        storage_ = std::make_unique<StorageManager>(db_.db());
    }
    ~MainWindowTest() override
    {
        // The theme is set on the application object, which outlives the test, so it is cleared
        // here to keep it from styling the next one.
        window_.reset();
        qApp->setStyleSheet(QString());
    }

    std::int64_t add(const std::string& name, const std::string& mode)
    {
        return add_synthetic_camera(db_.db(), name, mode);
    }
    // The scripted prompts are installed before the window is shown, so questions are answered
    // from the script and no dialog blocks the test. The returned reference is valid until window_
    // is reset.
    MainWindow& open()
    {
        window_ = std::make_unique<MainWindow>(db_.db(), nullptr, storage_.get());
        window_->set_prompts(prompts_);
        window_->show();
        return *window_;
    }
    Ids running() const
    {
        // Sorted so that the comparison with an expected list does not depend on the order in
        // which the manager returns its workers.
        Ids ids = window_->stream_manager().running_camera_ids();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // With no worker running this is true for either argument, so it says something only when a
    // camera of the current mode has been added.
    bool all_paused(bool paused) const
    {
        for (const auto id : window_->stream_manager().running_camera_ids())
            if (window_->stream_manager().worker(id)->is_paused() != paused)
                return false;
        return true;
    }
    void select_mode(const QString& mode_id)
    {
        db_.open_admin_session(); // the mode is a site change
        QComboBox* combo = window_->mode_combo();
        // Qt emits currentIndexChanged only when the index really changes, so choosing the mode
        // that is already shown does nothing through this helper. An id missing from the box gives
        // -1 and clears the selection.
        combo->setCurrentIndex(combo->findData(mode_id));
    }
    QString status() const { return window_->statusBar()->currentMessage(); }
    // Whether the footage page's camera box lists a camera of that name.
    bool footage_box_lists(const QString& name) const
    {
        // Matches part of the item text, so an entry that carries more than the camera's name
        // still counts.
        QComboBox* box = window_->stored_footage_tab().camera_box();
        for (int i = 0; i < box->count(); ++i)
            if (box->itemText(i).contains(name))
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the window declared last goes first, while the
    // database, storage manager and prompts it was given still exist.
    TestDatabase db_;
    std::unique_ptr<StorageManager> storage_;
    ScriptedPrompts prompts_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, AnUnknownStoredModeStartsTheOfficeAndIsReplaced)
{
    db_->set_setting("active_mode", "bogus");
    MainWindow& window = open();
    EXPECT_EQ(window.current_mode(), "office");
    // The fallback is also written back, so the next start reads a known mode.
    EXPECT_EQ(db_->get_setting("active_mode"), "office");
    EXPECT_EQ(window.mode_combo()->currentData().toString(), "office");
    EXPECT_EQ(window.mode_combo()->count(), 10);
    EXPECT_EQ(window.windowTitle(), "QUORVANTEL — Multi-Sector AI Surveillance & Operations Suite");
    EXPECT_EQ(window.minimumSize(), QSize(1120, 720));
    EXPECT_EQ(window.current_page(), 0);
    EXPECT_EQ(window.active_nav_page(), 0);
    EXPECT_EQ(window.context_title()->text(), "Office Mode Surveillance Feeds");
}

TEST_F(MainWindowTest, SwitchingModeRelabelsHidesTheLearnerAndRestartsTheCameras)
{
    const std::int64_t office = add("Office Desk", "office");
    const std::int64_t retail = add("Shop Floor", "retail");
    MainWindow& window = open();
    // Both cameras are active, but only the one whose mode matches the window's gets a worker.
    EXPECT_EQ(running(), Ids{office});
    EXPECT_EQ(button_caption(window.nav_button(PageIndex::Analytics)), "⏱  Attendance & Dwell");
    EXPECT_FALSE(window.nav_button(PageIndex::FacialLearner)->isHidden());

    // The learner is opened on purpose: its button is hidden in retail mode, so the switch below
    // has to leave a page that can no longer be reached and return to page 0.
    window.switch_page(int(PageIndex::FacialLearner));
    ASSERT_EQ(window.current_page(), int(PageIndex::FacialLearner));
    EXPECT_TRUE(all_paused(false)) << "the learner never pauses the live cameras";

    select_mode("retail");
    EXPECT_EQ(window.current_mode(), "retail");
    EXPECT_EQ(db_->get_setting("active_mode"), "retail");
    EXPECT_TRUE(window.nav_button(PageIndex::FacialLearner)->isHidden());
    EXPECT_EQ(window.current_page(), 0);
    EXPECT_EQ(window.active_nav_page(), 0);
    EXPECT_EQ(button_caption(window.nav_button(PageIndex::Analytics)), "⏱  Shelf & Footfall");
    // A single ampersand in a Qt button's text marks a keyboard shortcut and is not drawn. The
    // stored text therefore doubles it, while button_caption() gives back the plain label with
    // one.
    EXPECT_EQ(window.nav_button(PageIndex::Analytics)->text(), "⏱  Shelf && Footfall") << "no shortcut marker";
    EXPECT_EQ(button_caption(window.nav_button(PageIndex::Directory)), "👤  Staff & Loyalty");
    EXPECT_EQ(running(), Ids{retail});
    EXPECT_TRUE(all_paused(false));
    EXPECT_EQ(window.camera_grid().current_mode(), "retail");
    // The grid has to be rebuilt together with the workers: one card is left, and it belongs to
    // the retail camera.
    ASSERT_EQ(window.camera_grid().camera_views().size(), 1u);
    EXPECT_EQ(window.camera_grid().camera_views()[0].first, retail);
    EXPECT_EQ(window.analytics_hub().table()->horizontalHeaderItem(0)->text(), "Customer / Staff ID");
    EXPECT_EQ(window.analytics_hub().rows().front().id, "RET-100");
    EXPECT_EQ(window.employees_tab().current_mode(), "retail");
    EXPECT_EQ(window.employees_tab().title_label()->text(), "Customer / Staff Directory & Smart Badges");
    EXPECT_EQ(window.employees_tab().enroll_button()->text(), "+ Enroll Customer / Staff");
    EXPECT_EQ(window.settings_tab().current_mode(), "retail");
    EXPECT_TRUE(status().startsWith("Active Mode: Retail")) << status().toStdString();
    EXPECT_TRUE(status().endsWith("Streams and analytics refreshed."));
}

TEST_F(MainWindowTest, SelectingTheCurrentModeAgainChangesNothing)
{
    const std::int64_t office = add("Office Desk", "office");
    MainWindow& window = open();
    // Kept only to compare addresses: a restarted camera would be served by another worker object.
    StreamWorker* worker = window.stream_manager().worker(office);
    window.statusBar()->showMessage("marker");
    // The signal is emitted by hand because setting the combo box to its present index would not
    // emit it. This reaches the window's own check for an unchanged mode.
    emit window.mode_combo()->currentIndexChanged(window.mode_combo()->currentIndex());
    EXPECT_EQ(window.stream_manager().worker(office), worker) << "not restarted";
    EXPECT_EQ(status(), "marker");
}

// Ten switches only 5 ms apart leave workers of earlier modes little time to start or finish
// before the next switch. Whatever overlaps, the end state must match the last entry, factory, in
// the window, in the running workers and in the stored setting.
TEST_F(MainWindowTest, ManyQuickModeSwitchesEndWithOnlyTheLastModesWorkers)
{
    add("Office Desk", "office");
    const std::int64_t factory = add("Assembly Line", "factory");
    add("Shop Floor", "retail");
    MainWindow& window = open();
    const QStringList order{"retail", "factory", "office", "retail", "factory",
                            "office", "retail", "office", "retail", "factory"};
    for (const QString& mode : order) {
        select_mode(mode);
        QTest::qWait(5);
    }
    EXPECT_EQ(window.current_mode(), "factory");
    EXPECT_EQ(running(), Ids{factory});
    EXPECT_EQ(db_->get_setting("active_mode"), "factory");
}

TEST_F(MainWindowTest, ThePinIsAskedOncePerUnlock)
{
    MainWindow& window = open();
    // Added after the window was built, so the footage page does not know it yet. It may appear
    // only through the refresh that comes with opening the page.
    add("Vault Door", "office");
    EXPECT_FALSE(footage_box_lists("Vault Door"));
    // One scripted answer for one question. A second PIN prompt would find the script empty and
    // count as cancelled.
    prompts_.secrets = {QString(kTestAdminPin)};
    QTest::mouseClick(window.nav_button(PageIndex::StoredFootage), Qt::LeftButton);
    // The PIN is checked off the window's thread; the page opens when it is accepted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.current_page() == int(PageIndex::StoredFootage); }, 30000));
    EXPECT_TRUE(window.footage_unlocked());
    EXPECT_EQ(window.active_nav_page(), int(PageIndex::StoredFootage));
    EXPECT_TRUE(footage_box_lists("Vault Door")); // the cameras are refreshed on opening
    EXPECT_EQ(window.context_title()->text(), "Stored Footage & CCTV Archive Vault");
    EXPECT_EQ(prompts_.asked.front().title, "Admin Clearance Required");
    EXPECT_EQ(prompts_.asked.front().text, "Enter Admin Security PIN / Password to access Stored Footage Mode:");

    // Leaving the page does not lock it: the return trip opens at once, without waiting, and the
    // prompt count stays at 1. The camera added in between must still show up, so the refresh
    // happens on each of these openings and not only after a PIN.
    window.switch_page(int(PageIndex::Settings));
    add("Cash Office", "office");
    window.switch_page(int(PageIndex::StoredFootage));
    EXPECT_EQ(window.current_page(), int(PageIndex::StoredFootage));
    EXPECT_EQ(prompts_.count("secret"), 1);
    EXPECT_TRUE(footage_box_lists("Cash Office"));

    // "Storage Settings" opens the settings page at its storage category.
    window.stored_footage_tab().banner()->settings_button()->click();
    EXPECT_EQ(window.current_page(), int(PageIndex::Settings));
    EXPECT_EQ(window.settings_tab().current_category(), int(SettingsTab::Storage));
    window.switch_page(int(PageIndex::StoredFootage));
    ASSERT_TRUE(window.footage_unlocked());

    // Locking drops the unlocked state and leaves the page at once, so the next visit has to ask
    // for the PIN again.
    window.stored_footage_tab().lock_button()->click();
    EXPECT_FALSE(window.footage_unlocked());
    EXPECT_EQ(window.current_page(), 0);
    prompts_.secrets = {QString(kTestAdminPin)};
    window.switch_page(int(PageIndex::StoredFootage));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.footage_unlocked(); }, 30000));

    // Emitting the page's signal directly checks the window's side of locking without going
    // through the button.
    emit window.stored_footage_tab().lock_requested();
    EXPECT_FALSE(window.footage_unlocked());
    EXPECT_EQ(window.current_page(), 0);
    EXPECT_EQ(status(), "Stored Footage Mode locked. Returned to Live Surveillance.");
    window.switch_page(int(PageIndex::StoredFootage)); // asked again, cancelled
    // Three questions in all: the first unlock, the one after the lock button and the one just
    // cancelled.
    EXPECT_EQ(prompts_.count("secret"), 3);
    EXPECT_EQ(window.current_page(), 0);
}

TEST_F(MainWindowTest, AWrongEmptyOrCancelledPinKeepsThePageAndItsButton)
{
    MainWindow& window = open();
    // Starting from the directory rather than page 0 tells staying on the page apart from falling
    // back to the live page.
    window.switch_page(int(PageIndex::Directory));
    add("Vault Door", "office");
    // One answer per attempt: a wrong PIN, an empty one and a cancelled prompt, which is what
    // nullopt stands for.
    prompts_.secrets = {QString("0000"), QString(""), std::nullopt};
    for (int attempt = 0; attempt < 3; ++attempt) {
        QTest::mouseClick(window.nav_button(PageIndex::StoredFootage), Qt::LeftButton);
        // The wrong PIN's check runs off the window's thread: its answer comes first.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !window.findChild<QObject*>("adminUnlock", Qt::FindDirectChildrenOnly); }, 30000));
        EXPECT_EQ(window.current_page(), int(PageIndex::Directory)) << attempt;
        EXPECT_EQ(window.active_nav_page(), int(PageIndex::Directory)) << attempt;
    }
    EXPECT_FALSE(window.footage_unlocked());
    EXPECT_FALSE(footage_box_lists("Vault Door")); // the page was never opened
    // The empty and the cancelled answer return quietly, so three attempts produce a single error
    // message.
    ASSERT_EQ(prompts_.count("critical"), 1) << "only the wrong PIN is refused with a message";
    // The list also holds the PIN questions themselves, so the refusal is looked up by its kind
    // and not by its position.
    const auto refused = std::find_if(prompts_.asked.begin(), prompts_.asked.end(),
                                      [](const AskedPrompt& p) { return p.kind == "critical"; });
    EXPECT_EQ(refused->title, "Clearance Denied");
    EXPECT_EQ(refused->text, "Incorrect Admin Security PIN!\n\nAccess to Stored Footage Mode is strictly restricted "
                             "to authorized administrators.");
}

TEST_F(MainWindowTest, TheLearnerPageLeavesTheLiveWorkersRunningAndLeavingItStopsTheStudio)
{
    // Two cameras, so that the pause check covers more than one worker.
    add("Office Desk", "office");
    add("Office Door", "office");
    MainWindow& window = open();
    window.switch_page(int(PageIndex::FacialLearner));
    EXPECT_TRUE(all_paused(false)) << "recording and attendance go on while the studio is open";
    EXPECT_EQ(window.context_title()->text(), "Facial Learner Studio");
    window.switch_page(int(PageIndex::Analytics));
    EXPECT_TRUE(all_paused(false));
    // Leaving the page has to stop the studio's own stream, while the live workers checked above
    // carry on.
    EXPECT_FALSE(window.facial_learner_tab().is_streaming());
    EXPECT_EQ(window.context_title()->text(), "Employee Attendance & Workstation Timesheets") << "the mode's analytics title";
}

TEST_F(MainWindowTest, LocatingACameraByNameShowsItAloneAndAnEmptyNameDoesNothing)
{
    const std::int64_t door = add("Office Door", "office");
    add("Office Desk", "office");
    MainWindow& window = open();
    window.switch_page(int(PageIndex::Directory));
    // The marker would be overwritten by any new status message, so finding it again shows that
    // the empty and the blank name were dropped without a trace.
    window.statusBar()->showMessage("marker");
    emit window.employees_tab().locate_camera_requested("");
    emit window.employees_tab().locate_camera_requested("   ");
    EXPECT_EQ(window.current_page(), int(PageIndex::Directory));
    EXPECT_EQ(status(), "marker");

    // The name is given in lower case although the camera is stored as Office Door, so the lookup
    // must ignore case. The status line repeats the name as it was requested.
    emit window.employees_tab().locate_camera_requested("office door");
    EXPECT_EQ(window.current_page(), 0);
    EXPECT_EQ(window.camera_grid().focused_camera_id(), door);
    // Focusing one camera also changes the grid to a single cell.
    EXPECT_EQ(window.camera_grid().current_layout_mode(), "1x1");
    EXPECT_EQ(status(), "Located personnel on office door");
}

TEST_F(MainWindowTest, ACardsLocateAndCalibButtonsReachTheLivePageAndTheLearner)
{
    const std::int64_t door = add("Office Door", "office");
    add("Office Desk", "office");
    Employee person;
    person.code = "E1";
    person.name = "Ada";
    person.department = "Engineering";
    const std::int64_t id = db_->add_employee(person);
    db_->set_setting("beep_enabled", "false");
    // The sighting gives the card a camera to locate. It is recorded before the window is built,
    // so the directory finds it when it loads.
    AttendanceLedger(db_.db()).record_sighting(id, "Office Door");
    MainWindow& window = open();
    window.switch_page(int(PageIndex::Directory));
    EmployeeIdCard* card = window.employees_tab().card(id);
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->locate_button(), Qt::LeftButton);
    EXPECT_EQ(window.current_page(), 0);
    EXPECT_EQ(window.camera_grid().focused_camera_id(), door);
    EXPECT_EQ(status(), "Located personnel on Office Door");

    window.switch_page(int(PageIndex::Directory));
    db_.open_admin_session(); // recalibrating a person is an administrator's change
    QTest::mouseClick(card->calibrate_button(), Qt::LeftButton);
    EXPECT_EQ(window.current_page(), int(PageIndex::FacialLearner));
    // Opening the learner is not enough; the person whose card was clicked must already be
    // selected there.
    EXPECT_EQ(window.facial_learner_tab().selected_employee_id(), id);
}

TEST_F(MainWindowTest, ConnectionStatesAndAlertsReachTheStatusBarAndBanner)
{
    const std::int64_t office = add("Office Desk", "office");
    MainWindow& window = open();
    // The manager's signals are emitted by hand, so the window's reaction is tested without
    // waiting for a real camera to drop out.
    emit window.stream_manager().connection_status_changed(office, false, "Stream timeout / RTSP camera unreachable");
    EXPECT_EQ(status(), QString("Camera #%1 Signal Lost: Stream timeout / RTSP camera unreachable").arg(office));
    EXPECT_FALSE(window.camera_grid().view_for(office)->is_online());
    emit window.stream_manager().connection_status_changed(office, true, "Reconnected & Streaming");
    EXPECT_EQ(status(), QString("Camera #%1 Stream Online").arg(office));

    Alert alert;
    alert.camera_name = "Office Desk";
    alert.alert_type = "restricted_breach";
    alert.message = "Unauthorized person Unknown entered restricted zone Server Room (level 3)";
    emit window.stream_manager().alert_received(alert);
    EXPECT_TRUE(window.alert_banner()->isVisible());
    // The banner shows the type in capitals and only the first 45 characters of the message, here
    // ending in "entered restricte", followed by three dots. The status bar keeps the message in
    // full.
    EXPECT_EQ(window.alert_banner()->text(), QString("ALERT [RESTRICTED_BREACH]: Office Desk — ") +
                                                 QString::fromStdString(alert.message).left(45) + "...");
    EXPECT_EQ(status(), QString("ALERT: ") + QString::fromStdString(alert.message));
}

TEST_F(MainWindowTest, TheReadyTextGivesWayToPassingMessagesFromTheStartOn)
{
    // The mode message is shown while the window is built, before it is on screen.
    MainWindow& window = open();
    auto* ready = window.statusBar()->findChild<QLabel*>("statusReadyLabel");
    ASSERT_NE(ready, nullptr);
    ASSERT_TRUE(status().startsWith("Active Mode: "));
    // A QStatusBar hides its ordinary widgets while a temporary message is up. This message was
    // set before the window became visible, and the label must be hidden in that case too.
    EXPECT_FALSE(ready->isVisible()) << "drawn under the start-up message";
    window.statusBar()->clearMessage();
    EXPECT_TRUE(ready->isVisible());
    window.statusBar()->showMessage("marker", 4000);
    EXPECT_FALSE(ready->isVisible());
}

TEST_F(MainWindowTest, TheClockFollowsTheTimeFormatSetting)
{
    // The clock is fixed before the window opens, so the label can be compared exactly: 14:05:09
    // reads 02:05:09 PM in the 12-hour format.
    ScopedClock clock(std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 4), QTime(14, 5, 9))));
    db_->set_setting("time_format", "12h");
    MainWindow& window = open();
    EXPECT_EQ(window.clock_label()->text(), "2026-03-04  02:05:09 PM");
    // The display page stores the choice and tells the window.
    window.settings_tab().display_page().time_format_combo()->setCurrentIndex(1);
    EXPECT_EQ(db_->get_setting("time_format"), "24h");
    EXPECT_EQ(window.clock_label()->text(), "2026-03-04  14:05:09");
}

TEST_F(MainWindowTest, TheStoredThemeAppliesAndSettingsSwitchItLive)
{
    db_->set_setting("active_theme", "one_dark_pro");
    MainWindow& window = open();
    EXPECT_EQ(qApp->styleSheet(), get_theme_qss("one_dark_pro"));
    // The window carries the theme's sheet itself besides the application's, so a live switch has
    // to update both or the old colours would remain in one of them.
    EXPECT_EQ(window.styleSheet(), get_theme_qss("one_dark_pro"));
    QComboBox* theme = window.settings_tab().display_page().theme_combo();
    EXPECT_EQ(theme->currentData().toString(), "one_dark_pro");
    theme->setCurrentIndex(theme->findData("white"));
    EXPECT_EQ(db_->get_setting("active_theme"), "white");
    EXPECT_EQ(qApp->styleSheet(), get_theme_qss("white"));
    EXPECT_EQ(window.styleSheet(), get_theme_qss("white"));
}

TEST_F(MainWindowTest, PagesFadeInWithOneOpacityEffectEach)
{
    MainWindow& window = open();
    window.switch_page(int(PageIndex::Analytics));
    // Remembered from the first visit; the second visit must animate this same object.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(window.page_stack()->currentWidget()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    window.switch_page(0);
    window.switch_page(int(PageIndex::Analytics));
    EXPECT_EQ(window.page_stack()->currentWidget()->graphicsEffect(), effect) << "reused, not stacked";
    QTest::qWait(MainWindow::kPageFadeMs);
    // Each fade frame paints the whole page through the effect; under the
    // sanitizers a full analytics page can make the last frame come late.
    for (int waited = 0; effect->opacity() < 1.0 && waited < 3000; waited += 20)
        QTest::qWait(20);
    EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);
}

TEST_F(MainWindowTest, AZoneDrawnOnACardIsInTheRunningWorkerAtOnce)
{
    const std::int64_t office = add("Office Desk", "office");
    MainWindow& window = open();
    // The card needs its final size before the clicks below, which use fixed positions on the
    // video surface; the short wait lets the layout settle.
    window.resize(1420, 900);
    QTest::qWait(50);
    SingleCameraView* card = window.camera_grid().view_for(office);
    ASSERT_NE(card, nullptr);
    StreamWorker* worker = window.stream_manager().worker(office);
    ASSERT_NE(worker, nullptr);
    // Compared as a difference, so the test does not depend on how many zones the camera starts
    // with.
    const auto before = worker->zones().size();

    db_.open_admin_session();
    QTest::mouseClick(card->draw_button(), Qt::LeftButton);
    // Three corners, the fewest that enclose an area.
    for (const QPoint at : {QPoint(60, 40), QPoint(200, 40), QPoint(200, 120)})
        QTest::mouseClick(card->video_surface(), Qt::LeftButton, {}, at);
    // The answer must be queued before the second click on the draw button, since that click ends
    // the drawing and asks for the zone's details.
    prompts_.zones.push_back(ZoneDialogData{"Hot Desk", "workstation", 1});
    QTest::mouseClick(card->draw_button(), Qt::LeftButton);

    // Read straight after the click with no wait in between: the worker has to receive the zone as
    // part of saving it, not at a later reload.
    const auto zones = worker->zones();
    ASSERT_EQ(zones.size(), before + 1);
    EXPECT_TRUE(std::any_of(zones.begin(), zones.end(), [](const Zone& z) { return z.name == "Hot Desk"; }));
}

// A camera that takes the connection and never answers: the worker stays
// inside its open call until the capture time-out.
class SilentCamera {
public:
    // Binds to port 0 on the loopback address, so the system picks a free port, and getsockname()
    // then tells which one. accept() is never called: the system completes the connection from the
    // listen backlog by itself, so a client gets connected but no reply ever follows.
    SilentCamera()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no local port for the silent camera");
        port_ = ntohs(address.sin_port);
    }
    ~SilentCamera() { ::close(fd_); }
    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/stream"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(MainWindowTest, ClosingWhileACameraIsStillConnectingLeavesNoThreadBehind)
{
    // Declared before the window is opened and destroyed at the end of the test, so the port stays
    // open while the worker is still waiting on it.
    SilentCamera silent;
    Camera camera;
    camera.name = "Gate (connecting)";
    camera.source = silent.url();
    camera.camera_type = "rtsp";
    camera.mode = "office";
    db_->add_camera(camera);
    add("Office Desk", "office");

    MainWindow& window = open();
    QTest::qWait(400); // the network worker is now inside its open call
    // QPointers turn null when their worker is deleted, so the workers can be checked after the
    // window and its manager are gone.
    std::vector<QPointer<StreamWorker>> workers;
    for (const auto id : window.stream_manager().running_camera_ids())
        workers.emplace_back(window.stream_manager().worker(id));
    // Both the waiting camera and the ordinary one must be running, otherwise the shutdown below
    // would not cover the difficult case.
    ASSERT_EQ(workers.size(), 2u);

    window.close();
    // Closing empties the list at once even though one worker is still inside its open call. The
    // wait for that worker comes with the destruction of the window.
    EXPECT_TRUE(window.stream_manager().running_camera_ids().empty());
    window_.reset(); // waits for the worker still finishing its open
    // A worker is deleted only once its thread has ended (its grabber joined).
    for (const auto& worker : workers)
        EXPECT_TRUE(worker.isNull());
}

// Grey-level spread of the picture on a card's video surface.
double picture_spread(VideoDisplayLabel& surface)
{
    // Only the rectangle covered by the picture is grabbed, so the surface around it cannot add
    // contrast to an otherwise plain frame.
    const QImage shot = surface.grab(surface.picture_rect().toRect()).toImage().convertToFormat(QImage::Format_Grayscale8);
    // A surface without a picture gives an empty image and counts as having no spread.
    if (shot.isNull())
        return 0.0;
    // Starts inverted so that the first pixel sets both ends. A plain grey picture gives 0, and
    // one with levels from 50 to 200 gives 150.
    int low = 255, high = 0;
    // Every fourth pixel in both directions is enough to find contrast and reads about a sixteenth
    // of the picture.
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4) {
            const int value = shot.pixelColor(x, y).value();
            low = std::min(low, value);
            high = std::max(high, value);
        }
    return high - low;
}

TEST_F(MainWindowTest, EveryDemoCardShowsAMovingPictureSoonAfterStartAndClosingStopsEveryWorker)
{
    // The office demonstration cameras as the program starts them (the
    // video file camera of the demonstration clip stays off until turned on).
    for (Camera camera : db_->get_cameras(false, std::string("office"))) {
        if (camera.camera_type != "synthetic")
            continue;
        // The fixture switched all cameras off, so the synthetic ones are turned on again and
        // stored before the window opens and starts its workers.
        camera.is_active = true;
        db_->update_camera(camera);
    }
    MainWindow& window = open();
    window.resize(1420, 900);
    const auto& views = window.camera_grid().camera_views();
    // Four synthetic office cameras, one card each.
    ASSERT_EQ(views.size(), 4u);
    std::set<std::int64_t> blank;
    for (const auto& [id, view] : views)
        blank.insert(id);
    // Polls every 100 ms for at most 10 seconds and stops early once each card has had its
    // picture.
    for (int waited = 0; waited < 10000 && !blank.empty(); waited += 100) {
        QTest::qWait(100);
        // A card leaves the set the first time its spread exceeds 30 grey levels and is not looked
        // at again, so the cards may become ready at different times.
        std::erase_if(blank, [&](std::int64_t id) {
            return picture_spread(*window.camera_grid().view_for(id)->video_surface()) > 30.0;
        });
    }
    EXPECT_TRUE(blank.empty()) << blank.size() << " card(s) without a picture 10 s after start";

    window.close();
    EXPECT_TRUE(window.stream_manager().running_camera_ids().empty());
}

} // namespace
} // namespace qv::test
