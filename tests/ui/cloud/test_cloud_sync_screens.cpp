// Pictures of the cloud page for a person to look at: the synced and the
// offline look in the white and the dark theme. Runs only when
// QV_SCREENSHOT_DIR names a folder (scripts/live-check does, under Xvfb).

#include "screenshot_folder.h"
#include "ui/cloud/cloud_page_fixture.h"
#include "ui/shell/styles.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>

#include <filesystem>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class CloudSyncScreens : public CloudPageTest {};

TEST_F(CloudSyncScreens, SyncedAndOfflineInBothThemes)
{
    const auto folder = screenshot_folder();
    if (!folder)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the cloud page's screenshots";
    const fs::path out = *folder;

    db_->set_setting("cloud_tenant_id", "TENANT-001");
    for (const char* theme : {"white", "one_dark_pro"}) {
        qApp->setStyleSheet(get_theme_qss(theme));
        enqueue(7);
        gateway_.start();
        CloudSyncPage& page = open_page();
        page.show();
        ASSERT_TRUE(run_and_wait([&] { page.sync_button()->click(); }));
        ASSERT_TRUE(run_and_wait([&] { page.backup_button()->click(); }, 60000));
        QTest::qWait(300);
        page.grab().save(QString::fromStdString((out / (std::string("cloud_synced_") + theme + ".png")).string()));

        gateway_.stop();
        enqueue(3);
        ASSERT_TRUE(run_and_wait([&] { page.sync_button()->click(); }));
        QTest::qWait(300);
        page.grab().save(QString::fromStdString((out / (std::string("cloud_offline_") + theme + ".png")).string()));
        std::printf("screenshots %s/cloud_*_%s.png\n", out.c_str(), theme);
        page_.reset();
        engine_.reset();
    }
    qApp->setStyleSheet(QString());
}

} // namespace
} // namespace qv::test
