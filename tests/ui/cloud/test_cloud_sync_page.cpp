// The "Cloud & Sync Portal" page: what it shows at start, after the engine's
// results and after Save, and which boxes it raises.

#include "ui/cloud/cloud_page_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace qv::test {
namespace {

// Both looks appear before the page has heard from the gateway. With sync enabled it opens as
// offline, although the test gateway is already running.
TEST_F(CloudPageTest, OpensInTheLookOfTheStoredSettings)
{
    struct Case {
        const char* enabled;
        const char* pill;
        const char* connection;
    };
    for (const Case c : {Case{"false", "Sync Disabled", "Disabled"},
                         Case{"true", "Gateway Offline (Buffered)", "Offline Buffer Active"}}) {
        SCOPED_TRACE(c.enabled);
        db_->set_setting("cloud_sync_enabled", c.enabled);
        db_->set_setting("cloud_tenant_id", "TENANT-7");
        db_->set_setting("cloud_sync_interval_sec", "300");
        enqueue(3);
        CloudSyncPage& page = open_page();
        EXPECT_EQ(page.status_pill()->text(), c.pill);
        EXPECT_EQ(page.connection_label()->text(), c.connection);
        EXPECT_EQ(page.enabled_check()->isChecked(), std::string(c.enabled) == "true");
        EXPECT_EQ(page.endpoint_edit()->text().toStdString(), gateway_.endpoint());
        EXPECT_EQ(page.tenant_edit()->text(), "TENANT-7");
        EXPECT_EQ(page.api_key_edit()->text(), "qx-page-key");
        EXPECT_EQ(page.api_key_edit()->echoMode(), QLineEdit::Password);
        // The stored interval is in seconds: 300 selects the five-minute entry.
        EXPECT_EQ(page.frequency_combo()->currentText(), "Every 5 Minutes");
        EXPECT_TRUE(page.auto_backup_check()->isChecked());
        EXPECT_EQ(page.last_sync_label()->text(), "Never Synced");
        EXPECT_EQ(page.last_backup_label()->text(), "Never Backed Up");
        EXPECT_TRUE(page.log_view()->isReadOnly());
        // The page works on the engine, so it goes first. open_page() replaces the engine before
        // the page, and without these resets the second round would destroy the old engine under a
        // live page.
        page_.reset();
        engine_.reset();
        // Each round queues its own three events, so the ones left over are removed.
        Statement(db_->get_connection(), "DELETE FROM cloud_sync_queue").run();
    }
}

TEST_F(CloudPageTest, ANewInstallationSaysWhatToFillInAndSendsNothing)
{
    // The fixture's constructor has stored these settings, so their rows are deleted to get back
    // to a database that never held them.
    for (const char* key : {"cloud_sync_enabled", "cloud_endpoint_url", "cloud_api_key", "cloud_auto_backup"})
        Statement(db_->get_connection(), "DELETE FROM app_settings WHERE key = ?").bind_all(std::string(key)).run();
    db_->set_setting("cloud_api_key", ""); // as a new database holds it
    CloudSyncPage& page = open_page();
    EXPECT_EQ(page.status_pill()->text(), "Setup Needed (Nothing Sent)");
    EXPECT_EQ(page.connection_label()->text(), "Fill in the Gateway URL and API Key, then Save");
    EXPECT_FALSE(page.enabled_check()->isChecked());
    EXPECT_FALSE(page.auto_backup_check()->isChecked());
    EXPECT_TRUE(page.endpoint_edit()->text().isEmpty());
    // The engine is asked directly, past the page's button. Without an endpoint and a key the look
    // stays the same and no request goes out.
    engine_->sync_now();
    EXPECT_EQ(page.status_pill()->text(), "Setup Needed (Nothing Sent)");
    EXPECT_TRUE(gateway_.requests().empty());
}

TEST_F(CloudPageTest, StoredTimesShowAsTheirFirstNineteenCharacters)
{
    // The first nineteen characters end after the seconds, and the T becomes a space. The fraction
    // and the offset drop off without any conversion to local time, and a text without a fraction
    // comes out in the same form.
    db_->set_setting("cloud_last_synced_at", "2026-12-16T10:29:35.123456+00:00");
    db_->set_setting("cloud_last_backup_at", "2026-12-15T23:01:02+00:00");
    CloudSyncPage& page = open_page();
    EXPECT_EQ(page.last_sync_label()->text(), "2026-12-16 10:29:35");
    EXPECT_EQ(page.last_backup_label()->text(), "2026-12-15 23:01:02");
}

TEST_F(CloudPageTest, AnIntervalWithoutAnEntryKeepsThePreviousChoice)
{
    CloudSyncPage& page = open_page();
    EXPECT_EQ(page.frequency_combo()->currentText(), "Manual Synchronization Only");
    // Index 4 is the hourly entry. The 45 seconds saved next match no entry, so the refresh has to
    // leave this choice alone and not fall back to the first one or to manual.
    page.frequency_combo()->setCurrentIndex(4);
    ASSERT_TRUE(run_and_wait([&] {
        engine_->save_config(true, QString::fromStdString(gateway_.endpoint()), "", "qx-page-key", 45, true);
    }));
    page.refresh_cloud_display();
    EXPECT_EQ(page.frequency_combo()->currentText(), "Hourly (Low Bandwidth)");
}

TEST_F(CloudPageTest, SyncNowShowsTheConnectedLookAndLogsWithTheTime)
{
    enqueue(2);
    CloudSyncPage& page = open_page();
    // run_and_wait notes the idle count before the click, so a run that finishes during the click
    // is noticed too.
    ASSERT_TRUE(run_and_wait([&] { page.sync_button()->click(); }));
    EXPECT_EQ(page.status_pill()->text(), "Cloud Connected & Synced");
    EXPECT_EQ(page.connection_label()->text(), "Connected & Verified");
    EXPECT_EQ(page.pending_label()->text(), "0 records");
    // The time comes from the running clock, so only its shape can be checked.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(page.last_sync_label()->text()).hasMatch());
    const QString log = page.log_view()->toPlainText();
    // The multiline option lets ^ and $ match at each line's ends, so the entry may stand anywhere
    // in the log.
    EXPECT_TRUE(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\] \\[SYNC SUCCESS\\] Replicated 2 attendance events to "
                                   "cloud\\. \\(Pending: 0\\)$",
                                   QRegularExpression::MultilineOption)
                    .match(log)
                    .hasMatch())
        << log.toStdString();
    // A sync reports through the labels and the log, not through a message box.
    EXPECT_TRUE(prompts_.asked.empty());

    // The outbox is empty by now, yet the run must still notice that the gateway is gone.
    gateway_.stop();
    ASSERT_TRUE(run_and_wait([&] { page.sync_button()->click(); }));
    EXPECT_EQ(page.status_pill()->text(), "Gateway Offline (Buffered)");
    EXPECT_EQ(page.connection_label()->text(), "Offline Buffer Active");
}

TEST_F(CloudPageTest, SaveStoresThePreferencesSaysWhatAndSyncsAtOnce)
{
    CloudSyncPage& page = open_page();
    page.enabled_check()->setChecked(true);
    // The spaces around the address are trimmed but the slash at its end stays, as the box and the
    // log line below show.
    page.endpoint_edit()->setText("  " + QString::fromStdString(gateway_.endpoint()) + "/ ");
    // An empty tenant is accepted, and the box names it "Default".
    page.tenant_edit()->clear();
    page.api_key_edit()->setText(" new-secret ");
    // Index 5 is the manual entry, which is stored as an interval of 0.
    page.frequency_combo()->setCurrentIndex(5);
    page.auto_backup_check()->setChecked(false);
    // Saving starts a sync by itself, so the test waits for that run before it looks at the
    // results.
    ASSERT_TRUE(run_and_wait([&] { page.save_button()->click(); }));

    ASSERT_EQ(prompts_.count("inform"), 1);
    EXPECT_EQ(prompts_.asked[0].title, "Cloud Preferences Saved");
    EXPECT_EQ(prompts_.asked[0].text.toStdString(),
              "Cloud synchronization preferences have been updated:\n\n"
              "• Continuous Sync: Enabled\n"
              "• Target Endpoint: " + gateway_.endpoint() + "/\n"
              "• Tenant ID: Default\n"
              "• Sync Frequency: Manual Synchronization Only\n"
              "• Daily Encrypted Backup: Disabled");
    EXPECT_EQ(db_->get_setting("cloud_api_key"), "new-secret");
    EXPECT_EQ(db_->get_setting("cloud_sync_interval_sec"), "0");
    EXPECT_EQ(db_->get_setting("cloud_auto_backup"), "false");
    const QStringList lines = page.log_view()->toPlainText().split('\n');
    ASSERT_GE(lines.size(), 1);
    // The line begins with the time of day, so only its end is compared. It is the first line
    // because the save is logged before the sync it starts.
    EXPECT_TRUE(lines[0].endsWith("] Cloud settings updated. Target: " + QString::fromStdString(gateway_.endpoint()) + "/"));
    EXPECT_EQ(page.status_pill()->text(), "Cloud Connected & Synced");
    // The last request carries the key just typed, without its spaces, so the sync after the save
    // already uses the new settings.
    EXPECT_EQ(gateway_.requests().back()["headers"]["Authorization"], "Bearer new-secret");
}

TEST_F(CloudPageTest, SaveRefusesAnEndpointThatIsNoWebAddress)
{
    CloudSyncPage& page = open_page();
    // Refused are an empty text, one without a scheme, a scheme other than http or https, an
    // address without a host and plain http to another machine, also with the scheme in capitals.
    // A user name and password in the address are refused too, even with https or on the local
    // machine.
    for (const char* endpoint : {"", "not a url", "ftp://files.example/api", "http://", "http://cloud.example/api",
                                 "HTTP://10.0.0.5:8000/api", "https://ops:pw@cloud.example/api",
                                 "http://ops:pw@127.0.0.1:8000/api"}) {
        SCOPED_TRACE(endpoint);
        // count() looks at all boxes recorded so far, so the list is emptied before each address.
        prompts_.asked.clear();
        page.endpoint_edit()->setText(endpoint);
        page.save_button()->click();
        ASSERT_EQ(prompts_.count("warn"), 1);
        EXPECT_EQ(prompts_.asked[0].title, "Invalid Endpoint");
        // A refused address leaves the stored one as it was, and the check after the loop shows
        // that none of these saves started a sync.
        EXPECT_EQ(db_->get_setting("cloud_endpoint_url"), gateway_.endpoint());
    }
    EXPECT_TRUE(gateway_.requests().empty());
}

TEST_F(CloudPageTest, BackupsEndInABoxThatSaysHowTheyWent)
{
    CloudSyncPage& page = open_page();
    // Backups get 60 seconds here instead of the usual 30.
    ASSERT_TRUE(run_and_wait([&] { page.backup_button()->click(); }, 60000));
    ASSERT_EQ(prompts_.asked.size(), 1u);
    EXPECT_EQ(prompts_.asked[0].kind, "inform");
    EXPECT_EQ(prompts_.asked[0].title, "Backup Complete");
    // Only the start of the text is compared; what follows the bracket is left open.
    EXPECT_TRUE(prompts_.asked[0].text.startsWith("Cloud Database Backup:\n\nCloud snapshot uploaded ("));
    EXPECT_NE(page.last_backup_label()->text(), "Never Backed Up");

    // The gateway now answers backups with status 500. The run still ends normally, but its box is
    // a warning that names the status.
    gateway_.set_mode({{"backup", 500}});
    ASSERT_TRUE(run_and_wait([&] { page.backup_button()->click(); }, 60000));
    ASSERT_EQ(prompts_.asked.size(), 2u);
    EXPECT_EQ(prompts_.asked[1].kind, "warn");
    EXPECT_EQ(prompts_.asked[1].title, "Backup Notice");
    EXPECT_EQ(prompts_.asked[1].text, "Cloud Database Backup Warning:\n\nUpload rejected by cloud (HTTP 500).");
}

TEST_F(CloudPageTest, ABackupAskedForDuringASyncShowsNothing)
{
    enqueue(1);
    // The delay keeps the sync under way when the backup button is clicked right after it.
    gateway_.set_mode({{"delay_ms", 1500}});
    CloudSyncPage& page = open_page();
    ASSERT_TRUE(run_and_wait([&] {
        page.sync_button()->click();
        page.backup_button()->click();
    }));
    // The second request is dropped and not queued for later: no box, no log line and no upload.
    EXPECT_TRUE(prompts_.asked.empty());
    EXPECT_FALSE(page.log_view()->toPlainText().contains("Creating atomic snapshot"));
    EXPECT_TRUE(gateway_.requests_to("/sync/backup").empty());
}

// An outbox that cannot be read is a failure on the page, never "synced",
// though the gateway itself would answer its health check.
TEST_F(CloudPageTest, AnUnreadableOutboxShowsTheFailure)
{
    enqueue(2);
    CloudSyncPage& page = open_page();
    // Standard output is captured while the failure runs and thrown away at the end of the test.
    testing::internal::CaptureStdout();
    // The table goes after the page has opened, so it is the next sync that fails to read the
    // outbox.
    Statement(db_->get_connection(), "DROP TABLE cloud_sync_queue").run();
    ASSERT_TRUE(run_and_wait([&] { page.sync_button()->click(); }));
    EXPECT_EQ(page.status_pill()->text(), "Sync Failed (Local Outbox)");
    EXPECT_EQ(page.connection_label()->text(), "Local Outbox Error");
    EXPECT_EQ(page.status_pill()->toolTip(), "The local outbox could not be read.");
    // With no readable outbox the number of waiting events is unknown, and the label must not show
    // 0 instead.
    EXPECT_EQ(page.pending_label()->text(), "Outbox unreadable");
    EXPECT_TRUE(page.log_view()->toPlainText().contains(
        "[SYNC FAILED] The local outbox could not be read. (Pending: unknown)"));

    // Reading the display afresh must keep the failure and not return to the offline or synced
    // look.
    page.refresh_cloud_display(); // as when the page is shown again
    EXPECT_EQ(page.status_pill()->text(), "Sync Failed (Local Outbox)");
    EXPECT_EQ(page.pending_label()->text(), "Outbox unreadable");
    testing::internal::GetCapturedStdout();
    // The run stops at the outbox, before it contacts the gateway at all.
    EXPECT_TRUE(gateway_.requests().empty());
}

// A refused event shows with its reason, never blocks the rest, and goes
// again only when an administrator asks (the PIN when the session is closed).
TEST_F(CloudPageTest, ARefusedEventShowsItsCountAndReasonAndIsSentAgainBehindThePin)
{
    enqueue(3);
    // The gateway turns down the event keyed "1" with this reason and takes the other two.
    gateway_.set_mode({{"refused", {{"1", "payload: camera_name holds the character U+0000"}}}});
    CloudSyncPage& page = open_page();
    EXPECT_EQ(page.refused_label()->text(), "0 refused");
    EXPECT_FALSE(page.resend_button()->isEnabled());
    ASSERT_TRUE(run_and_wait([&] { page.sync_button()->click(); }));
    EXPECT_EQ(page.refused_label()->text(), "1 refused");
    EXPECT_TRUE(page.refused_reasons_label()->text().contains("#1 clock_in"));
    EXPECT_TRUE(page.refused_reasons_label()->text().contains("payload: camera_name holds the character U+0000"));
    // A refused event no longer counts as waiting: of three, two were sent and one was refused,
    // which leaves 0 pending.
    EXPECT_EQ(page.pending_label()->text(), "0 records");
    EXPECT_TRUE(page.resend_button()->isEnabled());

    // An empty mode lifts the refusal, so the event can go through when it is sent again.
    gateway_.set_mode(nlohmann::json::object());
    // The fixture opens an administrator session, in which no PIN would be asked for, so it is
    // locked first.
    db_->admin_session().lock();
    prompts_.secrets.push_back(std::nullopt); // the PIN dialog cancelled: nothing changes
    page.resend_button()->click();
    EXPECT_TRUE(prompts_.secrets.empty()); // asked for, and cancelled
    EXPECT_EQ(db_->get_sync_queue_stats()->refused, 1);

    prompts_.secrets.push_back(QString(kTestAdminPin));
    // With the right PIN the click starts a run, which empties both counts and disables the button
    // again.
    ASSERT_TRUE(run_and_wait([&] { page.resend_button()->click(); }));
    EXPECT_EQ(db_->get_sync_queue_stats()->refused, 0);
    EXPECT_EQ(db_->get_sync_queue_stats()->pending, 0);
    EXPECT_EQ(page.refused_label()->text(), "0 refused");
    EXPECT_FALSE(page.resend_button()->isEnabled());
    // The audit entry's new value is the number of events sent again, here one.
    EXPECT_EQ(db_.scalar("SELECT new_value FROM admin_audit WHERE action = 'Refused cloud events sent again'"), "1");
}

} // namespace
} // namespace qv::test
