// The full-screen viewer mirrors and drives the page's playback: it opens
// and closes as a toggle, its keys and controls act on the page, and the
// page forgets it once it is closed.

#include "ui/footage/footage_fixture.h"
#include "ui/footage/cctv_fullscreen_viewer.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace qv::test {
namespace {

// Builds on the footage fixture, so the viewer is always reached through a real page with a real
// chunk behind it.
class FullscreenViewerTest : public FootageTest {
protected:
    // The chunk is indexed before the page opens, so the page already stands at 08:00:00 when the
    // viewer appears. The wait ends once the viewer has a picture. The returned reference is good
    // only until the viewer closes; after that, ask the page for its pointer.
    CCTVFullscreenViewer& open_viewer()
    {
        const std::int64_t lobby = add_camera("Lobby");
        chunk(lobby, "Lobby", "08:00:00", 10);
        StoredFootageTab& tab = open();
        tab.fullscreen_button()->click();
        EXPECT_NE(tab.fullscreen_viewer(), nullptr);
        EXPECT_TRUE(process_events_until([&] { return !tab.fullscreen_viewer()->video_area()->pixmap().isNull(); }));
        return *tab.fullscreen_viewer();
    }
    // A key acts on the page behind the viewer and may make it fetch a frame, hence the settling
    // before anything is compared.
    void press(CCTVFullscreenViewer& viewer, Qt::Key key)
    {
        QTest::keyClick(&viewer, key);
        settle();
    }
};

// Each action is made on the viewer and checked on the page, and where the viewer shows the same
// state, there too.
TEST_F(FullscreenViewerTest, ShowsThePagesStateAndDrivesIt)
{
    CCTVFullscreenViewer& viewer = open_viewer();
    StoredFootageTab& tab = *tab_;
    EXPECT_EQ(viewer.windowTitle(), "Quorvantel CCTV Full Screen Playback");
    EXPECT_TRUE(viewer.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(viewer.title_label()->text(),
              tab.camera_text() + " | 2026-03-14 [FULL SCREEN PLAYBACK]");
    EXPECT_EQ(viewer.pool_label()->text(), "ARCHIVE POOL: archive");
    EXPECT_EQ(viewer.position_label()->text(), "POSITION: 08:00:00");
    EXPECT_EQ(viewer.slider()->value(), 8 * 3600);
    EXPECT_GE(viewer.video_area()->pixmap().width(), 640);

    // One press moves five seconds: at 25 frames a second that is frame 125 of a chunk that starts
    // at 08:00:00.
    press(viewer, Qt::Key_Right);
    EXPECT_EQ(tab.position_text(), "POSITION: 08:00:05");
    EXPECT_EQ(viewer.position_label()->text(), "POSITION: 08:00:05");
    EXPECT_EQ(frame_number_of(tab.shown_frame()), 125);
    press(viewer, Qt::Key_Left);
    EXPECT_EQ(tab.position_text(), "POSITION: 08:00:00");

    // 28802 seconds from midnight, two seconds into the chunk; the page's own slider has to
    // follow.
    viewer.slider()->setValue(8 * 3600 + 2);
    settle();
    EXPECT_EQ(tab.timeline_slider()->value(), 8 * 3600 + 2);
    viewer.speed_box()->setCurrentText("4.0x");
    EXPECT_EQ(tab.speed_box()->currentText(), "4.0x");
    EXPECT_DOUBLE_EQ(tab.playback_speed(), 4.0);

    press(viewer, Qt::Key_Space);
    EXPECT_TRUE(tab.is_playing());
    EXPECT_EQ(viewer.play_button()->text(), "Pause");
    press(viewer, Qt::Key_Space);
    EXPECT_FALSE(tab.is_playing());
    EXPECT_EQ(viewer.play_button()->text(), "Play");

    // The scripted answer holds no file name. What counts is that the viewer's button led to
    // exactly one save question.
    prompts_.save_files = {std::nullopt};
    viewer.export_button()->click();
    EXPECT_EQ(prompts_.count("save_file"), 1);
}

TEST_F(FullscreenViewerTest, EscapeClosesWithoutPausingAndThePageForgetsIt)
{
    CCTVFullscreenViewer& viewer = open_viewer();
    StoredFootageTab& tab = *tab_;
    // Playback starts before the viewer closes, so that the check below can tell closing from
    // pausing.
    tab._toggle_playback();
    QTest::keyClick(&viewer, Qt::Key_Escape);
    // The viewer may be gone after the key, so the page's pointer is polled and the old reference
    // is not used again.
    EXPECT_TRUE(process_events_until([&] { return tab.fullscreen_viewer() == nullptr; }));
    EXPECT_TRUE(tab.is_playing());
    // Stops the playback again before the page is torn down.
    tab._toggle_playback();
}

TEST_F(FullscreenViewerTest, TogglesAndClosesOnADoubleClick)
{
    open_viewer();
    StoredFootageTab& tab = *tab_;
    tab.fullscreen_button()->click(); // open: the same button closes it
    EXPECT_TRUE(process_events_until([&] { return tab.fullscreen_viewer() == nullptr; }));

    // The page's monitor opens the viewer on a double click, and the viewer's picture area closes
    // it on another.
    QTest::mouseDClick(tab.monitor(), Qt::LeftButton);
    // Fatal on failure, because the next line dereferences the pointer.
    ASSERT_NE(tab.fullscreen_viewer(), nullptr);
    QTest::mouseDClick(tab.fullscreen_viewer()->video_area(), Qt::LeftButton);
    EXPECT_TRUE(process_events_until([&] { return tab.fullscreen_viewer() == nullptr; }));
}

} // namespace
} // namespace qv::test
