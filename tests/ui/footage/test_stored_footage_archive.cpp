// The footage page's archive side: the camera box, the scan when the page
// is shown (off the user-interface thread, with its progress line), pulls,
// presets, the banner and its buttons.

#include "fixed_disk_status.h"
#include "screenshot_folder.h"
#include "ui/footage/footage_fixture.h"
#include "ui/footage/footage_clips_table.h"
#include "ui/footage/footage_storage_banner.h"

#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimeEdit>
#include <QTimer>

#include <fstream>
#include <iostream>

namespace qv::test {
namespace {

// For columns with text items only: QTableWidget::item() returns null for a cell that has none.
QStringList column(QTableWidget* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

// Checks two moments at which the page could block on a slow disk query: while it is built, and
// while it is shown again and refreshed.
TEST_F(FootageTest, AStorageThatAnswersSlowlyNeverStallsTheWindow)
{
    const std::int64_t lobby = add_camera("Lobby");
    chunk(lobby, "Lobby", "08:00:00", 10);
    auto disk = std::make_shared<FixedDiskStatus>();
    disk->delay_ms = 1500; // a share that takes seconds per call
    // Replaces the fixture's storage manager while no page exists yet that refers to the old one.
    storage_ = std::make_unique<StorageManager>(db_.db(), disk);
    // Built by hand because open() settles, and the "checking" state would be over before it could
    // be seen.
    tab_ = std::make_unique<StoredFootageTab>(db_.db(), *storage_, [this]() -> UserPrompts& { return prompts_; });
    EXPECT_EQ(tab_->banner()->tag()->text(), QString::fromUtf8("ARCHIVE: CHECKING…")) << "built without waiting";
    tab_->show();
    if (const auto folder = screenshot_folder())
        save_widget_picture(*tab_->banner(), *folder / "footage_banner_checking.png", 100);
    settle();
    StoredFootageTab& tab = *tab_;
    EXPECT_EQ(tab.banner()->tag()->text(), "ARCHIVE LINKED: ONLINE");

    // Shown again and refreshed, as when the operator opens the page: the
    // event loop keeps ticking while the storage takes its time. (A tick may
    // still wait for painting and the index query, which are slow under the
    // sanitizers; it must never wait for the storage.)
    tab.hide();
    // Showing the page starts a new status query, which the check below finds still pending.
    tab.show();
    QElapsedTimer since_tick;
    qint64 longest_ms = 0;
    QTimer ticker;
    ticker.setInterval(10);
    // restart() returns the milliseconds since the last tick and begins the next measurement, so
    // the maximum is the longest time the event loop went without serving the timer.
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest_ms = std::max(longest_ms, since_tick.restart()); });
    since_tick.start();
    ticker.start();
    EXPECT_TRUE(tab.status_pending());
    // A refresh during a running query must also return at once and leave the status pending.
    tab.refresh_storage();
    EXPECT_TRUE(tab.status_pending());
    settle();
    // The limit is 750 ms. A single wait for the 1500 ms query would exceed it, while ordinary
    // painting has room below it.
    EXPECT_LT(longest_ms, disk->delay_ms / 2) << "the event loop waited for the storage";
    std::cout << "[          ] longest event-loop gap while the storage answered: " << longest_ms << " ms\n";
    EXPECT_EQ(tab.cached_real_recordings().size(), 1u);
}

TEST_F(FootageTest, CameraBoxListsTheModesCamerasAndKeepsTheChoice)
{
    const std::int64_t lobby = add_camera("Lobby");
    add_camera("Dock", "warehouse");
    StoredFootageTab& tab = open();
    QComboBox* box = tab.camera_box();
    // The entry for all cameras plus Lobby; Dock belongs to another mode.
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), "All Configured Cameras (All Channels)");
    EXPECT_EQ(box->itemText(1), QStringLiteral("Camera #%1: Lobby (RTSP)").arg(lobby));
    EXPECT_EQ(box->currentIndex(), 0);

    // Lobby is chosen before the list is rebuilt with Gate in it, so the checks show that the
    // choice survives a refresh.
    box->setCurrentIndex(1);
    add_camera("Gate");
    tab.refresh_cameras();
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), QStringLiteral("Camera #%1: Lobby (RTSP)").arg(lobby));

    tab.set_mode("hospital"); // no cameras: every camera of every mode
    // The entry for all cameras plus Lobby, Dock and Gate.
    EXPECT_EQ(box->count(), 4);
    tab.set_mode("warehouse");
    // The entry for all cameras plus Dock.
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentIndex(), 0); // Lobby is not listed any more
}

TEST_F(FootageTest, CameraFortySixIsPreferredWhenListed)
{
    // Relies on a fresh database numbering its cameras from 1, so that the last one added gets id
    // 46.
    for (int i = 0; i < 46; ++i)
        add_camera("Cam " + std::to_string(i + 1));
    StoredFootageTab& tab = open();
    // Without the preference the box would stand on its first entry, as in the test above.
    EXPECT_EQ(tab.camera_box()->currentText(), "Camera #46: Cam 46 (RTSP)");
}

TEST_F(FootageTest, ShowingThePageIndexesTheArchiveAndListsTheDay)
{
    const std::int64_t lobby = add_camera("Lobby");
    // The three files have no rows yet, so whatever the database holds later came from the scan.
    // The last one lies on the day before and must be indexed but not listed.
    chunk(lobby, "Lobby", "08:00:00", 4, false);
    chunk(lobby, "Lobby", "09:30:00", 2, false);
    chunk(lobby, "Lobby", "09:00:00", 2, false, "2026-03-13");
    StoredFootageTab& tab = open();

    EXPECT_EQ(db_->get_recordings().size(), 3u);
    ASSERT_EQ(tab.cached_real_recordings().size(), 2u);
    EXPECT_EQ(tab.table()->rowCount(), 2);
    EXPECT_EQ(column(tab.table(), 3), QStringList({"08:00:00 - 08:00:04", "09:30:00 - 09:30:02"}));
    EXPECT_EQ(tab.result_count()->text(),
              QStringLiteral("2 recordings retrieved from 'archive' (%1)").arg(QString::fromStdString(archive_.string())));
    EXPECT_TRUE(tab.table()->item(0, 6)->text().startsWith("archive ("));
    EXPECT_TRUE(tab.table()->item(0, 6)->toolTip().startsWith("Physical File Location:\n"));
    EXPECT_EQ(tab.current_seconds(), 8 * 3600); // the first segment's start
    EXPECT_FALSE(tab.scan_progress()->isVisible());
}

TEST_F(FootageTest, PullsSwapReversedWindowsAndFillEmptyOnesWithBlocks)
{
    StoredFootageTab& tab = open();
    // The window is given backwards; the fields must show it the right way round afterwards.
    pull("10:30:00", "08:00:00");
    EXPECT_EQ(tab.start_field()->time(), QTime(8, 0));
    EXPECT_EQ(tab.end_field()->time(), QTime(10, 30));
    // With no recordings the window is cut into hours from its start, and the last block takes
    // what is left: 10:00 to 10:30 is 30 minutes.
    EXPECT_EQ(column(tab.table(), 3),
              QStringList({"08:00:00 - 09:00:00", "09:00:00 - 10:00:00", "10:00:00 - 10:30:00"}));
    EXPECT_EQ(column(tab.table(), 4), QStringList({"60 mins", "60 mins", "30 mins"}));
    EXPECT_EQ(column(tab.table(), 6), QStringList({"Virtual Buffer", "Virtual Buffer", "Virtual Buffer"}));
    EXPECT_EQ(tab.result_count()->text(), "0 recordings found in 'archive' for selected window");
    EXPECT_EQ(tab.current_seconds(), 8 * 3600);
    // The blocks exist in the table only; the list of real recordings stays empty.
    EXPECT_TRUE(tab.cached_real_recordings().empty());
}

TEST_F(FootageTest, PresetsAndResetSetTheFiltersAndPull)
{
    const std::int64_t lobby = add_camera("Lobby");
    // The only chunk lies at 19:00, so a window that covers it gives one real row and any other
    // gives hour blocks.
    chunk(lobby, "Lobby", "19:00:00", 2);
    StoredFootageTab& tab = open();
    tab.camera_box()->setCurrentIndex(1);

    // A preset button's index, the filters it should set, and the table rows that follow from
    // them.
    struct Case {
        int preset;
        QDate date;
        QTime start, end;
        int rows;
    };
    // The dates follow from the clock standing on 14 March. Where no chunk matches, the rows are
    // the hours in the window: 08:00 to 12:00 gives 4, 12:00 to 18:00 gives 6, and 18:00 to
    // 23:59:59 gives 6 with the last one a second short.
    const std::vector<Case> cases{
        {4, QDate(2026, 3, 14), QTime(18, 0), QTime(23, 59, 59), 1},
        {1, QDate(2026, 3, 13), QTime(18, 0), QTime(23, 59, 59), 6}, // an empty night: hour blocks
        {0, QDate(2026, 3, 14), QTime(18, 0), QTime(23, 59, 59), 1},
        {2, QDate(2026, 3, 14), QTime(8, 0), QTime(12, 0), 4},
        {3, QDate(2026, 3, 14), QTime(12, 0), QTime(18, 0), 6},
        {5, QDate(2026, 3, 14), QTime(0, 0), QTime(23, 59, 59), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tab.preset_button(c.preset)->text().toStdString());
        tab.preset_button(c.preset)->click();
        settle();
        EXPECT_EQ(tab.date_field()->date(), c.date);
        EXPECT_EQ(tab.start_field()->time(), c.start);
        EXPECT_EQ(tab.end_field()->time(), c.end);
        EXPECT_EQ(tab.table()->rowCount(), c.rows);
    }
    // Holds because the whole-day preset comes last in the list; after preset 2 or 3 there would
    // be none.
    EXPECT_EQ(tab.cached_real_recordings().size(), 1u);

    // Moves the date away first, so that the reset has something to undo.
    tab.date_field()->setDate(QDate(2026, 1, 1));
    tab.reset_button()->click();
    settle();
    EXPECT_EQ(tab.date_field()->date(), QDate(2026, 3, 14));
    EXPECT_EQ(tab.start_field()->time(), QTime(8, 0));
    EXPECT_EQ(tab.end_field()->time(), QTime(18, 0));
    EXPECT_EQ(tab.camera_box()->currentIndex(), 0);
    // 08:00 to 18:00 leaves out the chunk at 19:00, so ten hour blocks fill the table.
    EXPECT_EQ(tab.table()->rowCount(), 10);
}

TEST_F(FootageTest, ChangingCameraOrDateRedrawsWithoutQuerying)
{
    const std::int64_t lobby = add_camera("Lobby");
    StoredFootageTab& tab = open();
    // Indexed after the page has opened, so the page's list does not hold it yet.
    chunk(lobby, "Lobby", "08:00:00", 2);
    tab.date_field()->setDate(QDate(2026, 3, 10));
    tab.camera_box()->setCurrentIndex(1);
    tab.start_field()->setTime(QTime(7, 0));
    EXPECT_TRUE(tab.cached_real_recordings().empty());
    // Ten blocks are the hours from 08:00 to 18:00. Had the new start of 07:00 been taken up,
    // there would be eleven.
    EXPECT_EQ(tab.table()->rowCount(), 10);
}

TEST_F(FootageTest, SyncAndRescanReportsWhatTheViewNowHolds)
{
    const std::int64_t lobby = add_camera("Lobby");
    StoredFootageTab& tab = open();
    // Written after the opening scan and without a row, so only the rescan can find it.
    chunk(lobby, "Lobby", "08:10:00", 2, false);
    tab.banner()->rescan_button()->click();
    // The report comes once the scan has finished, not on the click, so the test waits for the
    // prompt itself.
    EXPECT_TRUE(process_events_until([&] { return prompts_.count("inform") == 1; }));
    ASSERT_EQ(prompts_.asked.back().title, "Storage Rescan Complete");
    EXPECT_EQ(prompts_.asked.back().text,
              QStringLiteral("Successfully rescanned archive directory:\n%1\n\nRetrieved 1 physical recording segments "
                             "for current view.")
                  .arg(QString::fromStdString(archive_.string())));
    EXPECT_EQ(tab.cached_real_recordings().size(), 1u);
}

TEST_F(FootageTest, ALongScanShowsItsProgressAndTheWindowCanCloseMidScan)
{
    // Many tiny files of three frames each keep the scan busy long enough to be watched without
    // making the test slow to set up. They lie outside the recorder's folder layout.
    for (int i = 0; i < 400; ++i)
        write_numbered_chunk(archive_ / "import" / ("clip_" + std::to_string(i) + ".mp4"), 3);
    // Built by hand, since open() would wait until the scan is over.
    tab_ = std::make_unique<StoredFootageTab>(db_.db(), *storage_, [this]() -> UserPrompts& { return prompts_; });
    tab_->show();
    EXPECT_TRUE(tab_->scan_running());
    EXPECT_TRUE(tab_->scan_progress()->isVisible());
    EXPECT_TRUE(process_events_until([&] { return tab_->scan_progress()->text().contains(" / 400 files"); }));
    EXPECT_TRUE(tab_->scan_progress()->text().startsWith("Indexing archive: "));
    QElapsedTimer closing;
    closing.start();
    // Destroys the page while the scan may still be running. The ten-second limit catches a
    // destructor that hangs on the scan.
    tab_.reset();
    EXPECT_LT(closing.elapsed(), 10'000);
    // How many files were indexed depends on how far the scan got, so only the upper bound is
    // fixed.
    EXPECT_LE(db_->get_recordings().size(), 400u);
}

TEST_F(FootageTest, BannerShowsTheArchiveAndItsButtonsAnswer)
{
    StoredFootageTab& tab = open();
    FootageStorageBanner* banner = tab.banner();
    EXPECT_EQ(banner->tag()->text(), "ARCHIVE LINKED: ONLINE");
    EXPECT_TRUE(banner->title()->text().startsWith("Active Footage Archive Pool: [LOCAL DISK]  "));
    // The fixture switches recording off, which is why the banner reports it as paused.
    EXPECT_TRUE(banner->description()->text().contains("| Recording Paused in Settings | Direct Physical Playback Active"));

    // Both spies are attached before the clicks, because a QSignalSpy records only what is emitted
    // after it is created.
    QSignalSpy settings(&tab, &StoredFootageTab::storage_settings_requested);
    QSignalSpy lock(&tab, &StoredFootageTab::lock_requested);
    banner->settings_button()->click();
    tab.lock_button()->click();
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(lock.count(), 1);

    // The archive folder becomes a file: the banner turns red, the folder button says so.
    std::filesystem::remove_all(archive_);
    // The path exists again but as a plain file, so a check for mere existence would not notice
    // that the archive is unusable.
    std::ofstream(archive_) << "not a folder";
    // The banner keeps its old state until the storage is queried again, so the refresh has to
    // come before the checks.
    tab.refresh_storage();
    settle();
    EXPECT_EQ(banner->tag()->text(), "ARCHIVE WARNING: OFFLINE");
    EXPECT_EQ(banner->title()->text(),
              QStringLiteral("Storage Destination Inaccessible: %1").arg(QString::fromStdString(archive_.string())));
    banner->open_button()->click();
    // Fatal on failure, because the lines below read the last prompt and would otherwise look at
    // the wrong one or at none.
    ASSERT_EQ(prompts_.count("warn"), 1);
    EXPECT_EQ(prompts_.asked.back().title, "Storage Missing");
    EXPECT_EQ(prompts_.asked.back().text,
              QStringLiteral("Configured archive folder does not exist on disk:\n\n%1").arg(QString::fromStdString(archive_.string())));
}

} // namespace
} // namespace qv::test
