// Pictures of the cloud page for a person to look at: the synced, the
// offline and the failed look in the white and the dark theme. Runs only when
// QV_SCREENSHOT_DIR names a folder (scripts/live-check does, under Xvfb).

#include "screenshot_folder.h"
#include "ui/cloud/cloud_page_fixture.h"
#include "ui/shell/styles.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <filesystem>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Both themes run inside one test body, so the loops below have to undo by hand what a pass leaves
// in page_, engine_ and the application's style sheet. The database is not reset between passes.
class CloudSyncScreens : public CloudPageTest {};

TEST_F(CloudSyncScreens, SyncedAndOfflineInBothThemes)
{
    const auto folder = screenshot_folder();
    // An unset folder ends the test as skipped before any setting, gateway or style sheet is
    // touched.
    if (!folder)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the cloud page's screenshots";
    const fs::path out = *folder;

    db_->set_setting("cloud_tenant_id", "TENANT-001");
    for (const char* theme : {"white", "one_dark_pro"}) {
        // The sheet belongs to the whole application and is set before the page is built, so the
        // page is created under the theme it is pictured in.
        qApp->setStyleSheet(get_theme_qss(theme));
        enqueue(7);
        // Started in each pass, because the offline half of the pass before stopped it.
        gateway_.start();
        // One event refused by the gateway, shown with its reason and "Send again".
        gateway_.set_mode({{"refused", {{"1", "payload: camera_name holds the character U+0000"},
                                        {"8", "payload: camera_name holds the character U+0000"}}}});
        CloudSyncPage& page = open_page();
        page.show();
        ASSERT_TRUE(run_and_wait([&] { page.sync_button()->click(); }));
        ASSERT_TRUE(run_and_wait([&] { page.backup_button()->click(); }, 60000));
        // Runs the event loop for 300 ms so that pending layout and painting are done before the
        // grab.
        QTest::qWait(300);
        // The suffix selects the image format, and the theme keeps the passes apart:
        // cloud_synced_white.png, then cloud_synced_one_dark_pro.png.
        page.grab().save(QString::fromStdString((out / (std::string("cloud_synced_") + theme + ".png")).string()));

        // The gateway goes down before three more events are queued, so this sync has work but
        // nobody to deliver it to.
        gateway_.stop();
        enqueue(3);
        ASSERT_TRUE(run_and_wait([&] { page.sync_button()->click(); }));
        QTest::qWait(300);
        page.grab().save(QString::fromStdString((out / (std::string("cloud_offline_") + theme + ".png")).string()));
        std::printf("screenshots %s/cloud_*_%s.png\n", out.c_str(), theme);
        // The page goes before the engine, and the local reference to it must not be used after
        // this.
        page_.reset();
        engine_.reset();
    }
    qApp->setStyleSheet(QString());
}

TEST_F(CloudSyncScreens, ANewInstallationInBothThemes)
{
    const auto folder = screenshot_folder();
    if (!folder)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the cloud page's screenshots";
    // Blanked before the page opens, since this picture shows the page as it first appears, with
    // no button pressed.
    for (const char* key : {"cloud_sync_enabled", "cloud_endpoint_url", "cloud_api_key", "cloud_auto_backup"})
        db_->set_setting(key, "");
    for (const char* theme : {"white", "one_dark_pro"}) {
        qApp->setStyleSheet(get_theme_qss(theme));
        CloudSyncPage& page = open_page();
        page.show();
        QTest::qWait(300);
        page.grab().save(QString::fromStdString((*folder / (std::string("cloud_setup_needed_") + theme + ".png")).string()));
        page_.reset();
        engine_.reset();
    }
    qApp->setStyleSheet(QString());
}

TEST_F(CloudSyncScreens, UnreadableOutboxInBothThemes)
{
    const auto folder = screenshot_folder();
    if (!folder)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the cloud page's screenshots";
    const fs::path out = *folder;

    db_->set_setting("cloud_tenant_id", "TENANT-001");
    enqueue(2);
    // Holds back what is printed while the syncs fail; the matching GetCapturedStdout after the
    // loop ends the capture and drops the text.
    testing::internal::CaptureStdout();
    // Dropped once, after the events are queued, and never recreated, so the sync fails on the
    // local table in both themes.
    Statement(db_->get_connection(), "DROP TABLE cloud_sync_queue").run();
    for (const char* theme : {"white", "one_dark_pro"}) {
        qApp->setStyleSheet(get_theme_qss(theme));
        CloudSyncPage& page = open_page();
        page.show();
        ASSERT_TRUE(run_and_wait([&] { page.sync_button()->click(); }));
        // A mismatch here is not fatal, so the picture is still saved for a person to look at.
        EXPECT_EQ(page.status_pill()->text(), "Sync Failed (Local Outbox)");
        QTest::qWait(300);
        page.grab().save(QString::fromStdString((out / (std::string("cloud_failed_") + theme + ".png")).string()));
        page_.reset();
        engine_.reset();
    }
    testing::internal::GetCapturedStdout();
    qApp->setStyleSheet(QString());
}

} // namespace
} // namespace qv::test
