// Every administrator change goes through the one session: refused while it
// is locked (the PIN is asked in place), made while it is open, refused again
// once it has idled out, whichever way the action is reached.

#include "admin_console.h"
#include "ui/cloud/cloud_sync_page.h"
#include "ui/directory/admin_alter_status_dialog.h"
#include "ui/directory/employee_id_card.h"
#include "ui/footage/cctv_fullscreen_viewer.h"
#include "ui/learner/facial_learner_tab.h"
#include "ui/live/single_camera_view.h"
#include "ui/settings/gemini_card.h"
#include "ui/settings/quality_gate_card.h"
#include "ui/settings/settings_cameras_page.h"
#include "ui/settings/settings_policies_page.h"
#include "ui/settings/settings_storage_page.h"
#include "ui/settings/settings_vision_page.h"
#include "ui/shell/admin_gate.h"
#include "ui/widgets/video_display_label.h"
#include "vision/gemini_endpoint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

namespace qv::test {
namespace {

using Act = std::function<void(AdminConsole&)>;
using Happened = std::function<bool(AdminConsole&)>;

// One row of the table that the gate test runs in three session states. The act function sets up
// and triggers the change, and happened looks for its effect in the database or the interface. The
// same predicate must be false while the session is locked or idled out and true while it is open,
// so an effect that already holds before act makes the row fail.
struct AdminAction {
    const char* name;
    Act act;
    Happened happened;
    // Compared in the open state with whether admin_audit holds any row, so a wrong flag fails in
    // both directions: a missing entry and an unexpected one.
    bool audited = true; // a change the trail lists (a dialog the script cancels changes nothing)
};

// Enough for actions that lead to a dialog: the console is new for each run, so a count above zero
// means that this action got past the gate.
bool dialog_shown(AdminConsole& console) { return console.prompts_.count("dialog") > 0; }

// Returns the person's card, reloading the employees first if the tab has not built it yet. The
// result is dereferenced unchecked, so the person must still exist; the delete row therefore looks
// at the employees table instead of the card.
EmployeeIdCard& card(AdminConsole& console)
{
    EmployeesTab& tab = console.window_->employees_tab();
    if (!tab.card(console.person_))
        tab.reload_employees();
    return *tab.card(console.person_);
}

// The edit and delete rows call this before pressing their button, so that the page has a selected
// camera to work on.
void select_first_camera(AdminConsole& console)
{
    console.window_->settings_tab().cameras_page().table()->selectRow(0);
}

// Counts inactive cameras too, which matters because the console deactivates them all. It is the
// same query that filled cameras_at_start_, so the two numbers can be compared.
int camera_count(AdminConsole& console) { return std::stoi(console.scalar("SELECT count(*) FROM cameras")); }

// A card on the first camera, as the live page shows it (the console streams nothing, so it builds its own).
SingleCameraView& zone_card(AdminConsole& console)
{
    // The object name lets later calls find the card built by the first. Drawing mode lives in the
    // widget, so act and happened must see the same one; a second card would report that nothing
    // is being drawn.
    if (auto* card = console.window_->findChild<SingleCameraView*>(QStringLiteral("gateZoneCard")))
        return *card;
    Camera camera = console.db_->get_cameras().front();
    // The window is the parent and deletes the card. The scripted prompts are set before the card
    // is handed out, so its questions are answered by the script.
    auto* card = new SingleCameraView(camera, console.db_.db(), console.window_.get());
    card->setObjectName(QStringLiteral("gateZoneCard"));
    card->set_prompts(console.prompts_);
    return *card;
}

// Switches to the learner page before returning the tab, so act functions use it. The happened
// functions read the tab straight from the window, which keeps the check from changing the page
// itself.
FacialLearnerTab& learner(AdminConsole& console)
{
    console.window_->switch_page(int(PageIndex::FacialLearner));
    return console.window_->facial_learner_tab();
}

// Types a key into the field without saving it, so the connection test and the model list have one
// to work with and no setting is changed on the way.
GeminiCard& gemini_with_key(AdminConsole& console)
{
    auto* gemini = console.window_->findChild<GeminiCard*>();
    gemini->key_edit()->setText("AIza-console-test-key");
    return *gemini;
}

// Looks at the camera with the lowest id, while the zone is added to the first camera that
// get_cameras returns. The two must be the same camera, or the count would be "0" before anything
// was cleared.
std::string first_camera_zones(AdminConsole& console)
{
    return console.scalar("SELECT count(*) FROM zones WHERE camera_id = (SELECT min(id) FROM cameras)");
}

// The table is built once and shared by all runs. That works because the stored functions capture
// nothing and reach all state through the console they are given.
const std::vector<AdminAction>& admin_actions()
{
    static const std::vector<AdminAction> actions{
        {"enrol", [](AdminConsole& c) { c.window_->employees_tab().enroll_button()->click(); }, dialog_shown, false},
        {"edit a person", [](AdminConsole& c) { card(c).edit_button()->click(); }, dialog_shown, false},
        {"delete a person",
         [](AdminConsole& c) {
             // The confirmation is answered in advance. While the session is locked the answer
             // must stay unused, since the test expects no yes/no question before the PIN.
             c.prompts_.yes_no_answers = {true};
             card(c).delete_button()->click();
         },
         [](AdminConsole& c) { return c.scalar("SELECT count(*) FROM employees") == "0"; }},
        {"recalibrate", [](AdminConsole& c) { card(c).calibrate_button()->click(); },
         [](AdminConsole& c) { return c.window_->current_page() == int(PageIndex::FacialLearner); }, false},
        {"reset today",
         [](AdminConsole& c) {
             c.prompts_.yes_no_answers = {true};
             c.window_->employees_tab().reset_button()->click();
         },
         [](AdminConsole& c) { return c.scalar("SELECT count(*) FROM attendance") == "0"; }},
        {"change a status", [](AdminConsole& c) { card(c).status_button()->click(); }, dialog_shown, false},
        {"add a camera", [](AdminConsole& c) { c.window_->settings_tab().cameras_page().add_ip_button()->click(); },
         dialog_shown, false},
        {"edit a camera (keyboard)",
         [](AdminConsole& c) {
             select_first_camera(c);
             QPushButton* edit = c.window_->settings_tab().cameras_page().edit_button();
             // Presses the button with the space bar instead of a click, so the gate is also tried
             // by keyboard.
             QTest::keyClick(edit, Qt::Key_Space);
         },
         dialog_shown, false},
        {"delete a camera",
         [](AdminConsole& c) {
             c.prompts_.yes_no_answers = {true};
             select_first_camera(c);
             c.window_->settings_tab().cameras_page().delete_button()->click();
         },
         [](AdminConsole& c) { return camera_count(c) < c.cameras_at_start_; }},
        {"recognition thresholds",
         [](AdminConsole& c) {
             auto& page = c.window_->settings_tab().vision_page();
             // The values set in these rows must differ from what a new console holds; otherwise
             // happened would be true without a save and the locked run would fail.
             page.match_spin()->setValue(0.2);
             page.save_button()->click();
         },
         [](AdminConsole& c) { return c.scalar("SELECT value FROM app_settings WHERE key = 'cosine_threshold'") == "0.2"; }},
        {"Gemini settings",
         [](AdminConsole& c) {
             auto* gemini = c.window_->findChild<GeminiCard*>();
             gemini->enable_check()->setChecked(true);
             gemini->save_button()->click();
         },
         [](AdminConsole& c) {
             return c.scalar("SELECT value FROM app_settings WHERE key = 'google_ai_enabled'") == "true";
         }},
        {"storage",
         [](AdminConsole& c) {
             auto& page = c.window_->settings_tab().storage_page();
             c.prompts_.yes_no_answers = {true}; // a folder not made yet is saved all the same
             // The wait that ends this act lets happened read the database at once, as it does for
             // the rows whose save is finished when the click returns.
             page.purge_slider()->setValue(60);
             page.save_button()->click();
             // The folder is tried off the window's thread before anything is written.
             QTest::qWaitFor([&] { return !page.write_check_pending(); }, 30000);
         },
         [](AdminConsole& c) {
             // A decimal setting is stored as "60.0".
             return c.scalar("SELECT CAST(value AS REAL) = 60 FROM app_settings WHERE key = 'storage_max_quota_pct'") ==
                    "1";
         }},
        {"policies",
         [](AdminConsole& c) {
             auto& page = c.window_->settings_tab().policies_page();
             page.lates_spin()->setValue(9);
             page.save_button()->click();
         },
         [](AdminConsole& c) {
             return c.scalar("SELECT value FROM app_settings WHERE key = 'max_acceptable_lates'") == "9";
         }},
        {"cloud settings",
         [](AdminConsole& c) {
             auto* page = c.window_->findChild<CloudSyncPage*>();
             page->tenant_edit()->setText("site-9");
             page->save_button()->click();
         },
         [](AdminConsole& c) {
             return c.scalar("SELECT value FROM app_settings WHERE key = 'cloud_tenant_id'") == "site-9";
         }},
        {"encrypted backup", [](AdminConsole& c) { c.window_->findChild<CloudSyncPage*>()->backup_button()->click(); },
         [](AdminConsole& c) { return c.engine_->is_busy(); }},
        {"draw a zone", [](AdminConsole& c) { zone_card(c).draw_button()->click(); },
         [](AdminConsole& c) { return zone_card(c).video_surface()->drawing_mode(); }, false},
        {"clear zones",
         [](AdminConsole& c) {
             // The zone is stored directly through the database, not through the guarded page,
             // because it must exist in the locked runs as well. It goes in before zone_card
             // builds the card, and it must leave the audit trail empty.
             Zone zone;
             zone.camera_id = *c.db_->get_cameras().front().id;
             zone.name = "Gate";
             zone.polygon_coords = {{0, 0}, {1, 0}, {1, 1}};
             c.db_->add_zone(zone);
             c.prompts_.yes_no_answers = {true};
             zone_card(c).clear_button()->click();
         },
         [](AdminConsole& c) { return first_camera_zones(c) == "0"; }},
        {"switch the mode",
         [](AdminConsole& c) {
             QComboBox* combo = c.window_->mode_combo();
             // The mode is looked up by its stored key, so neither its position in the list nor
             // its visible label matters here.
             combo->setCurrentIndex(combo->findData(QStringLiteral("retail")));
         },
         [](AdminConsole& c) {
             return c.scalar("SELECT value FROM app_settings WHERE key = 'active_mode'") == "retail" &&
                    c.window_->mode_combo()->currentData().toString() == "retail";
         }},
        {"stored footage", [](AdminConsole& c) { c.window_->switch_page(int(PageIndex::StoredFootage)); },
         [](AdminConsole& c) { return c.window_->current_page() == int(PageIndex::StoredFootage); }, false},
        {"open the learner's capture", [](AdminConsole& c) { learner(c).start_button()->click(); },
         [](AdminConsole& c) { return c.window_->facial_learner_tab().is_streaming(); }, false},
        {"Gemini connection test", [](AdminConsole& c) { gemini_with_key(c).test_button()->click(); },
         [](AdminConsole& c) { return !c.window_->findChild<GeminiCard*>()->test_button()->isEnabled(); }, false},
        {"Gemini model list", [](AdminConsole& c) { gemini_with_key(c).fetch_button()->click(); },
         [](AdminConsole& c) { return !c.window_->findChild<GeminiCard*>()->fetch_button()->isEnabled(); }, false},
        {"pan/tilt",
         [](AdminConsole& c) {
             LearnerPtzPanel& ptz = learner(c).ptz_panel();
             ptz.set_camera_source("rtsp://admin:pw@192.0.2.1/live", ""); // a documentation address: nobody moves
             ptz.press(PtzDirection::Left);
         },
         [](AdminConsole& c) {
             // A panel without a controller counts as not moved, which is a valid outcome when the
             // press was refused. When it was allowed, the command is still in flight because the
             // check follows the press directly.
             OnvifPTZController* controller = c.window_->facial_learner_tab().ptz_panel().controller();
             return controller && controller->commands_in_flight() > 0;
         },
         false},
        {"clock-in quality gate",
         [](AdminConsole& c) {
             auto* gate = c.window_->settings_tab().vision_page().quality_gate_card();
             gate->min_height_spin()->setValue(64);
             gate->save_button()->click();
         },
         [](AdminConsole& c) {
             return c.scalar("SELECT value FROM app_settings WHERE key = 'clock_face_min_height_px'") == "64";
         }},
        {"restore demonstration cameras",
         [](AdminConsole& c) {
             // One camera is removed directly so that there is something to restore. The count is
             // then one below cameras_at_start_, and only a restore that brings it back to exactly
             // that number passes.
             c.db_->delete_camera(*c.db_->get_cameras().front().id);
             c.prompts_.yes_no_answers = {true};
             c.window_->settings_tab().cameras_page().restore_demo_button()->click();
         },
         [](AdminConsole& c) { return camera_count(c) == c.cameras_at_start_; }},
    };
    return actions;
}

// Locked and IdledOut must end the same way, but IdledOut opens the session first and so shows
// that an expired session is worth no more than one never opened.
enum class Phase { Locked, Open, IdledOut };

const char* phase_name(Phase phase)
{
    switch (phase) {
    case Phase::Locked:
        return "locked";
    case Phase::Open:
        return "open";
    case Phase::IdledOut:
        return "idled out";
    }
    // Reached only by a value outside the three enumerators; the switch has no default, so
    // compilers can warn when a new phase is not named.
    return "";
}

// Runs every row in all three phases on a new console each time, so neither data nor session
// carries over. An open session must let the action through without a PIN, and the other two
// phases must stop it before any dialog or confirmation and leave the trail empty.
TEST(AdminSessionGate, EveryAdminActionNeedsTheOpenSession)
{
    // Gemini's tests go to a closed local port, never to the service.
    const ScopedGeminiEndpoint closed({"http://127.0.0.1:9/v1beta", std::chrono::milliseconds(2000)});
    for (const AdminAction& action : admin_actions()) {
        for (const Phase phase : {Phase::Locked, Phase::Open, Phase::IdledOut}) {
            // Puts the combination into each failure message, for example "storage while idled
            // out".
            SCOPED_TRACE(std::string(action.name) + " while " + phase_name(phase));
            AdminConsole console;
            if (phase != Phase::Locked)
                console.open_session();
            // Moves the manual clock instead of waiting. Five minutes without an administrator
            // action is enough to end the session, while four minutes is not, as the idle-time
            // test below relies on.
            if (phase == Phase::IdledOut)
                console.clock_->advance_seconds(5 * 60);
            // No PIN is scripted: a locked session asks for it, the operator cancels.
            action.act(console);
            const std::string trail = console.scalar("SELECT count(*) FROM admin_audit");
            if (phase == Phase::Open) {
                EXPECT_TRUE(action.happened(console));
                EXPECT_EQ(console.prompts_.count("secret"), 0);
                EXPECT_EQ(trail != "0", action.audited) << "the trail lists each change";
                // Each audit entry needs its counterpart in the cloud queue: one entry means one
                // admin_change event, and for a row that is not audited both counts are "0".
                EXPECT_EQ(console.scalar("SELECT count(*) FROM cloud_sync_queue WHERE event_type = 'admin_change'"),
                          trail);
                continue;
            }
            EXPECT_FALSE(action.happened(console));
            EXPECT_EQ(trail, "0");
            const bool asked_pin = console.prompts_.count("secret") == 1;
            // Refusal may take two forms, a single PIN request or a "Changes Locked" message as
            // the last prompt. The empty check comes first because back() on an empty list is
            // undefined.
            const bool told_locked = !console.prompts_.asked.empty() &&
                                     console.prompts_.asked.back().title == "Changes Locked";
            EXPECT_TRUE(asked_pin || told_locked) << "the page says why nothing happened";
            EXPECT_EQ(console.prompts_.count("dialog"), 0);
            EXPECT_EQ(console.prompts_.count("yes_no"), 0) << "no confirmation before the PIN";
        }
    }
}

// Gives each test its own console and uses the reset of today's attendance as the sample guarded
// change: it needs one button, one confirmation and one query to check.
class AdminGateTest : public ::testing::Test {
protected:
    // The console starts with one attendance row, so "0" means that the reset was really carried
    // out.
    bool reset_done() { return console_.scalar("SELECT count(*) FROM attendance") == "0"; }
    void press_reset()
    {
        // Replaces the list of answers instead of adding to it, so nothing left from an earlier
        // press can answer this one.
        console_.prompts_.yes_no_answers = {true};
        console_.window_->employees_tab().reset_button()->click();
    }

    AdminConsole console_;
};

TEST_F(AdminGateTest, ThePinAskedInPlaceOpensTheSessionAndTheChangeGoesOn)
{
    console_.prompts_.secrets = {QString(kTestAdminPin)};
    press_reset();
    EXPECT_FALSE(reset_done()) << "the PIN is checked off the window's thread";
    // The wait runs the event loop, which the PIN check needs to deliver its result and let the
    // reset continue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reset_done(); }, 30000));
    EXPECT_TRUE(console_.session().is_open());
    // The bar has to follow by itself here: no refresh is called, and it gets up to three seconds
    // to show the open session.
    EXPECT_TRUE(QTest::qWaitFor([&] { return console_.window_->employees_tab().lock_bar().shows_open(); }, 3000));
    EXPECT_EQ(console_.window_->employees_tab().lock_bar().button()->text(), "Lock");
}

TEST_F(AdminGateTest, AWrongPinChangesNothingAndCounts)
{
    console_.prompts_.secrets = {QString("1111")};
    press_reset();
    // The error message is the sign that the check has finished. Looking at the data earlier would
    // pass simply because no answer had come yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console_.prompts_.count("critical") == 1; }, 30000));
    EXPECT_EQ(console_.prompts_.asked.back().title, "Access Denied");
    EXPECT_EQ(console_.prompts_.asked.back().text,
              "Incorrect Admin Security PIN. Today's attendance reset has been rejected.");
    EXPECT_FALSE(reset_done());
    EXPECT_FALSE(console_.session().is_open());
    // The failure is counted in app_settings, in the database and not just in memory, and one
    // wrong PIN makes it "1".
    EXPECT_EQ(console_.scalar("SELECT value FROM app_settings WHERE key = 'admin_pin_failures'"), "1");
}

TEST_F(AdminGateTest, TheFactoryPinMustBeReplacedAtTheFirstUnlock)
{
    // Taken from the setting's own default, so the test follows if that default changes.
    const std::string factory = setting::kAdminPin.default_text;
    struct Case {
        const char* name;
        // Played in order after the factory PIN, with nullopt standing for a cancelled prompt. The
        // length also sets how many PIN prompts are expected, so a case must list exactly the
        // answers that get used.
        std::deque<std::optional<QString>> answers; // after the factory PIN
        bool replaced;
    };
    const Case cases[] = {
        {"replaced", {QString("97531"), QString("97531")}, true},
        {"typed differently", {QString("97531"), QString("97532")}, false},
        {"the factory PIN again", {QString(factory.c_str()), QString(factory.c_str())}, false},
        {"too short", {QString("12"), QString("12")}, false},
        {"cancelled", {std::nullopt}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdminConsole console;
        // Overwrites the test PIN that the console's constructor stored, which puts this console
        // in the state of a first unlock.
        console.db_.store_admin_pin(factory);
        console.prompts_.secrets = {QString(factory.c_str())};
        console.prompts_.secrets.insert(console.prompts_.secrets.end(), c.answers.begin(), c.answers.end());
        console.prompts_.yes_no_answers = {true};
        console.window_->employees_tab().reset_button()->click();
        const auto done = [&] { return console.scalar("SELECT count(*) FROM attendance") == "0"; };
        if (c.replaced) {
            ASSERT_TRUE(QTest::qWaitFor(done, 30000));
            EXPECT_TRUE(console.session().is_open());
            // Both checks are needed: the new PIN must work and the factory PIN must have stopped
            // working.
            EXPECT_TRUE(console.db_->verify_admin_pin("97531"));
            EXPECT_FALSE(console.db_->verify_admin_pin(factory));
            continue;
        }
        // Counts the factory PIN plus the case's answers: "too short" expects 1 + 2 = 3 prompts,
        // "cancelled" 1 + 1 = 2. So a short PIN is turned down after it has been repeated, not at
        // the first entry.
        ASSERT_TRUE(QTest::qWaitFor([&] { return console.prompts_.count("secret") == int(c.answers.size()) + 1; },
                                    30000));
        // The prompt count rises before the last answer has been dealt with. Running the event
        // loop a little longer gives a wrongly allowed reset time to show up.
        QTest::qWait(50);
        EXPECT_FALSE(done());
        EXPECT_FALSE(console.session().is_open());
        EXPECT_TRUE(console.db_->verify_admin_pin(factory));
    }
}

TEST_F(AdminGateTest, ASessionThatIdlesOutWhileADialogIsOpenWritesNothing)
{
    console_.open_session();
    // The script runs this function in place of showing the dialog, so the clock can be moved
    // after the gate has let the operator in and before Apply is pressed.
    console_.prompts_.dialogs.push_back([&](QDialog& dialog) {
        // The cast to a reference throws if some other dialog turns up, so the test fails instead
        // of filling in the wrong one.
        auto& alter = dynamic_cast<AdminAlterStatusDialog&>(dialog);
        alter.status_box()->setCurrentText("Absent");
        alter.reason_edit()->setPlainText("left the dialog open over lunch");
        console_.clock_->advance_seconds(5 * 60);
        alter.apply_button()->click();
        return alter.result();
    });
    card(console_).status_button()->click();
    EXPECT_EQ(console_.prompts_.count("dialog"), 1);
    // The last prompt is the refusal, which shows that Apply checks the session again and does not
    // rely on the check made when the dialog was opened.
    EXPECT_EQ(console_.prompts_.asked.back().title, "Changes Locked");
    EXPECT_EQ(console_.scalar("SELECT status FROM attendance"), "Present");
    EXPECT_EQ(console_.scalar("SELECT alteration_reason FROM attendance"), "");
    EXPECT_EQ(console_.scalar("SELECT count(*) FROM cloud_sync_queue"), "0");
}

TEST_F(AdminGateTest, AChangeThatIsRolledBackNeverReachesTheRunningEngines)
{
    console_.open_session();
    // Makes every insert into the audit table fail, so a save that writes its setting and its
    // audit entry together has to be undone. A TEMP trigger belongs to the connection that creates
    // it, and so it is made on the database's own connection.
    Statement(console_.db_->get_connection(), "CREATE TEMP TRIGGER refuse_audit BEFORE INSERT ON admin_audit "
                                              "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
        .run();
    // Both configurations are kept from before the saves, so the comparison below is with what the
    // engines were really running on.
    const CloudSyncConfig cloud_before = console_.engine_->config();
    const StorageSettings storage_before = console_.storage_->config().settings();

    auto* cloud = console_.window_->findChild<CloudSyncPage*>();
    cloud->tenant_edit()->setText("site-9");
    cloud->save_button()->click();
    auto& storage = console_.window_->settings_tab().storage_page();
    console_.prompts_.yes_no_answers = {true};
    storage.purge_slider()->setValue(60);
    storage.save_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !storage.write_check_pending(); }, 30000));

    // One failure message for each of the two saves; the storage save reports its own only after
    // the folder check, hence the wait above.
    EXPECT_EQ(console_.prompts_.count("critical"), 2);
    EXPECT_EQ(console_.prompts_.asked.back().title, "Save Failed");
    EXPECT_EQ(console_.engine_->config().tenant_id, cloud_before.tenant_id);
    EXPECT_EQ(console_.storage_->config().settings().max_disk_usage_pct, storage_before.max_disk_usage_pct);
    // Counts rows holding the new value, so the check passes whether the setting is absent or
    // still has its old value.
    EXPECT_EQ(console_.scalar("SELECT count(*) FROM app_settings WHERE key = 'cloud_tenant_id' AND value = 'site-9'"),
              "0");
}

TEST_F(AdminGateTest, SomeoneElseAtTheConsoleDoesNotKeepTheSessionOpen)
{
    console_.open_session();
    // The key and the click come at minute 4 and the check at minute 6. Had they restarted the
    // idle time, just 2 minutes would have passed and the session would still be open.
    console_.clock_->advance_seconds(4 * 60);
    QWidget* page = &console_.window_->employees_tab();
    QTest::keyClick(page, Qt::Key_A);
    QTest::mouseClick(page, Qt::LeftButton);
    console_.clock_->advance_seconds(2 * 60);
    EXPECT_FALSE(console_.session().is_open()) << "only an administrator action restarts the idle time";

    console_.open_session();
    console_.clock_->advance_seconds(4 * 60);
    press_reset(); // a guarded change is an administrator action
    ASSERT_TRUE(reset_done());
    // Again 6 minutes after opening, but only 2 after the reset, so the session must still be open
    // this time.
    console_.clock_->advance_seconds(2 * 60);
    EXPECT_TRUE(console_.session().is_open());
}

TEST_F(AdminGateTest, MinimisingLocks)
{
    console_.open_session();
    console_.window_->showMinimized();
    // Checked with no wait in between, so the lock has to take effect while the window is being
    // minimised and not at some later timer tick.
    EXPECT_FALSE(console_.session().is_open());
}

TEST_F(AdminGateTest, StoredFootageAndItsFullScreenViewerCloseWhenTheSessionIdlesOut)
{
    console_.open_session();
    MainWindow& window = *console_.window_;
    window.switch_page(int(PageIndex::StoredFootage));
    ASSERT_EQ(window.current_page(), int(PageIndex::StoredFootage));
    window.stored_footage_tab().fullscreen_button()->click();
    ASSERT_NE(window.stored_footage_tab().fullscreen_viewer(), nullptr);
    console_.clock_->advance_seconds(5 * 60);
    // Nothing is pressed after the clock moves, so the window has to notice the expiry by itself
    // while the event loop runs and go back to the live page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.current_page() == int(PageIndex::Live); }, 3000));
    // The viewer may have been destroyed or just hidden, and both count as closed; the null test
    // has to come first.
    CCTVFullscreenViewer* viewer = window.stored_footage_tab().fullscreen_viewer();
    EXPECT_TRUE(viewer == nullptr || !viewer->isVisible());
    // Back to footage: the PIN is asked again.
    window.switch_page(int(PageIndex::StoredFootage));
    // The first visit was made with the session open and asked for nothing, so this is the only
    // PIN request. No answer is scripted, and the window stays on the live page.
    EXPECT_EQ(console_.prompts_.count("secret"), 1);
    EXPECT_EQ(window.current_page(), int(PageIndex::Live));
}

TEST_F(AdminGateTest, TheLockBarShowsTheStateAndLocksInPlace)
{
    AdminLockBar& bar = console_.window_->settings_tab().lock_bar();
    EXPECT_FALSE(bar.shows_open());
    EXPECT_TRUE(bar.label()->text().contains("Locked"));
    EXPECT_EQ(bar.button()->text(), "Unlock");
    console_.open_session();
    // The session was opened directly and not through the bar, so the bar is told to read the
    // state again before it is checked.
    bar.refresh();
    EXPECT_TRUE(bar.shows_open());
    // Visibility is asked relative to the policies page. Plain isVisible would also depend on
    // whether that page is the one on screen, and this test never switches to it.
    EXPECT_TRUE(console_.window_->settings_tab().policies_page().policy_panel()->isVisibleTo(
        &console_.window_->settings_tab().policies_page()));
    // With the session open the same button locks. The bar and the panel must follow at once,
    // without the refresh needed above.
    bar.button()->click();
    EXPECT_FALSE(console_.session().is_open());
    EXPECT_FALSE(bar.shows_open());
    EXPECT_FALSE(console_.window_->settings_tab().policies_page().policy_panel()->isVisibleTo(
        &console_.window_->settings_tab().policies_page()));
}

} // namespace
} // namespace qv::test
