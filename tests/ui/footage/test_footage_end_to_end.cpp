// The program records its demonstration cameras for a minute in 20-second
// chunks; then the footage page, unlocked with the PIN, finds today's chunks
// and plays one, on the page and in the full-screen viewer. With
// QV_SCREENSHOT_DIR set (scripts/live-check, under Xvfb) it saves both
// pictures for a person to look at.

#include "screenshot_folder.h"
#include "app/program_run.h"
#include "ui/footage/footage_fixture.h"
#include "support/test_cameras.h"
#include "ui/footage/cctv_fullscreen_viewer.h"
#include "ui/footage/footage_clips_table.h"
#include "ui/shell/main_window.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <thread>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Without a configured folder this does nothing, so the test makes the same checks with or without
// pictures.
void save_screenshot(QWidget& widget, const char* name)
{
    if (const auto folder = screenshot_folder())
        widget.grab().save(QString::fromStdString((*folder / name).string()));
}

// Runs in two halves that share only the folder on disk: first the program records and exits, then
// a main window built in this process reads the database and chunks it left behind.
TEST(FootageEndToEnd, RecordedMinuteIsFoundAndPlayedBehindThePin)
{
    ProgramFolder folder;
    const fs::path recordings = folder.dir() / "data" / "recordings";
    fs::create_directories(recordings);
    {
        // The block closes this connection before the program starts, so the settings are in place
        // when it first reads them.
        DatabaseManager setup(folder.database());
        setup.set_setting("storage_local_dir", recordings.string());
        setup.set_setting("storage_chunk_seconds", "20");
    }
    {
        ProgramRun run(folder);
        // The minute is counted from the first live frame, so a slow start does not eat into the
        // recording time.
        ASSERT_TRUE(run.wait_for_output("[CameraGrid] First live frame on screen")) << run.output();
        // At 20 seconds a chunk, a minute gives about three chunks for each recording camera.
        run.keep_running_for(60'000);
        ASSERT_EQ(run.stop_with(SIGTERM), 0) << run.output();
    }

    DatabaseManager db(folder.database());
    deactivate_all_cameras(db); // the page is looked at, nothing records now
    const auto indexed = db.get_recordings();
    ASSERT_GE(indexed.size(), 4u) << "the demonstration cameras recorded";
    StorageManager storage(db);
    ScriptedPrompts prompts;
    MainWindow window(db, nullptr, &storage);
    window.set_prompts(prompts);
    window.resize(1500, 1000);
    window.show();

    store_admin_pin(db);
    // The answer is queued before the page is switched, because the switch is what asks for the
    // PIN.
    prompts.secrets = {QString(kTestAdminPin)};
    window.switch_page(int(PageIndex::StoredFootage));
    ASSERT_TRUE(process_events_until([&] { return window.current_page() == int(PageIndex::StoredFootage); }));
    ASSERT_TRUE(window.footage_unlocked());
    StoredFootageTab& tab = window.stored_footage_tab();
    tab.preset_button(5)->click(); // "Full 24 Hours" of today
    ASSERT_TRUE(
        process_events_until([&] { return !tab.scan_running() && !tab.status_pending() && !tab.frame_pending(); }));
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    EXPECT_EQ(tab.date_text(), today);
    // The whole index should be listed, which presumes that recording and this check fall on the
    // same date.
    EXPECT_EQ(tab.cached_real_recordings().size(), indexed.size());
    ASSERT_GE(tab.table()->rowCount(), 4);

    // The longest chunk, half-way through.
    const auto longest = std::max_element(
        tab.cached_real_recordings().begin(), tab.cached_real_recordings().end(),
        [](const ClipEntry& a, const ClipEntry& b) { return a.end_sec - a.start_sec < b.end_sec - b.start_sec; });
    // The position in the list serves as the table row, as both run in the same order.
    const int row = static_cast<int>(longest - tab.cached_real_recordings().begin());
    // Column 7 holds a widget with the row's buttons, not a text item, so the play button is
    // looked up by object name.
    tab.table()->cellWidget(row, 7)->findChild<QPushButton*>("footageRowPlayButton")->click();
    EXPECT_TRUE(tab.is_playing());
    // Playback is toggled off first, so that the position set next stays where it is put.
    tab._toggle_playback();
    // A chunk from second 36000 to 36020 is sought at 36010, well away from either edge.
    tab.timeline_slider()->setValue((longest->start_sec + longest->end_sec) / 2);
    ASSERT_TRUE(process_events_until([&] { return !tab.frame_pending(); }));
    ASSERT_FALSE(tab.shown_frame().empty()) << "a recorded frame half-way through the chunk";
    EXPECT_GE(tab.shown_frame().cols, 320);
    // Lets pending layout and paint events run before the window is grabbed.
    QTest::qWait(200);
    save_screenshot(window, "footage_monitor.png");
    window.apply_theme(QStringLiteral("one_dark_pro"));
    QTest::qWait(200);
    save_screenshot(window, "footage_monitor_one_dark_pro.png");
    window.apply_theme(QStringLiteral("white"));

    tab.fullscreen_button()->click();
    ASSERT_NE(tab.fullscreen_viewer(), nullptr);
    // The viewer exists before its picture does; grabbing it at once could save an empty area.
    ASSERT_TRUE(process_events_until([&] { return !tab.fullscreen_viewer()->video_area()->pixmap().isNull(); }));
    QTest::qWait(300);
    save_screenshot(*tab.fullscreen_viewer(), "footage_fullscreen.png");
    EXPECT_TRUE(tab.fullscreen_viewer()->title_label()->text().endsWith(today + " [FULL SCREEN PLAYBACK]"));
    QTest::keyClick(tab.fullscreen_viewer(), Qt::Key_Escape);
    EXPECT_TRUE(process_events_until([&] { return tab.fullscreen_viewer() == nullptr; }));
}

} // namespace
} // namespace qv::test
