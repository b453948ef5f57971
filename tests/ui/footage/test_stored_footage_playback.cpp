// The footage page's playback side on real chunks: the recorded frame at the
// position, the reader kept within a file, the segment-end rule, the steps,
// the play timer at five speeds and export.

#include "ui/footage/footage_fixture.h"
#include "storage/playback_frame_loader.h"
#include "ui/footage/footage_clips_table.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <fstream>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class FootagePlaybackTest : public FootageTest {
protected:
    FootagePlaybackTest()
    {
        lobby_ = add_camera("Lobby");
        first_ = chunk(lobby_, "Lobby", "08:00:00", 10);
        second_ = chunk(lobby_, "Lobby", "08:00:10", 10);
    }
    std::int64_t lobby_ = 0;
    fs::path first_, second_;
};

TEST_F(FootagePlaybackTest, ShowsTheRecordedFrameAtThePosition)
{
    StoredFootageTab& tab = open();
    ASSERT_EQ(tab.cached_real_recordings().size(), 2u);
    struct Case {
        const char* position;
        int frame; // -1: the standby screen
    };
    const std::vector<Case> cases{
        {"08:00:00", 0},   {"08:00:04", 100}, {"08:00:09", 225},
        {"08:00:10", -1},  // the first segment's end: sought there, no frame
        {"08:00:11", 25},  {"08:00:19", 225}, {"08:00:20", -1}, {"08:00:21", -1}, {"07:59:59", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        seek_to(c.position);
        EXPECT_EQ(tab.position_label()->text(), QStringLiteral("POSITION: %1").arg(c.position));
        if (c.frame < 0)
            EXPECT_TRUE(tab.shown_frame().empty());
        else
            EXPECT_EQ(shown_number(), c.frame);
        EXPECT_FALSE(tab.monitor()->pixmap().isNull());
        EXPECT_GE(tab.monitor()->pixmap().width(), 640);
    }
}

TEST_F(FootagePlaybackTest, KeepsTheReaderWhileThePositionStaysInOneFile)
{
    StoredFootageTab& tab = open();
    const int opened = tab.frame_loader().files_opened();
    for (const char* position : {"08:00:01", "08:00:05", "08:00:02", "08:00:10"})
        seek_to(position);
    EXPECT_EQ(tab.frame_loader().files_opened(), opened); // 08:00:10 belongs to the first file
    seek_to("08:00:12");
    EXPECT_EQ(tab.frame_loader().files_opened(), opened + 1);
    EXPECT_EQ(shown_number(), 50);
}

TEST_F(FootagePlaybackTest, MissingFilesShowTheStandbyScreen)
{
    StoredFootageTab& tab = open();
    fs::remove(second_);
    seek_to("08:00:15");
    EXPECT_TRUE(tab.shown_frame().empty());
    EXPECT_FALSE(tab.frame_pending());
}

TEST_F(FootageTest, StepsClampToTheDay)
{
    StoredFootageTab& tab = open();
    struct Case {
        const char* from;
        int delta;
        const char* to;
    };
    for (const Case& c : std::vector<Case>{{"00:05:00", -600, "00:00:00"}, {"23:55:00", 600, "23:59:59"},
                                           {"12:00:00", -60, "11:59:00"}, {"12:00:00", 60, "12:01:00"}}) {
        seek_to(c.from);
        tab._seek_offset(c.delta);
        EXPECT_EQ(tab.position_label()->text(), QStringLiteral("POSITION: %1").arg(c.to)) << c.from << " " << c.delta;
    }
}

TEST_F(FootageTest, SpeedSetsTheTickAtOnceEvenWhilePlaying)
{
    StoredFootageTab& tab = open();
    tab.play_button()->click();
    EXPECT_TRUE(tab.is_playing());
    EXPECT_EQ(tab.play_button()->text(), "Pause");
    EXPECT_TRUE(tab.playback_timer()->isActive());
    for (const auto& [text, interval] : std::vector<std::pair<QString, int>>{
             {"0.5x", 2000}, {"2.0x", 500}, {"4.0x", 250}, {"8.0x", 125}, {"1.0x", 1000}}) {
        tab.speed_box()->setCurrentText(text);
        EXPECT_EQ(tab.playback_timer()->interval(), interval) << text.toStdString();
        EXPECT_TRUE(tab.playback_timer()->isActive());
    }
    tab.play_button()->click();
    EXPECT_FALSE(tab.is_playing());
    EXPECT_EQ(tab.play_button()->text(), "Play");
    EXPECT_FALSE(tab.playback_timer()->isActive());
}

TEST_F(FootageTest, PlaybackAdvancesASecondPerTickAndStopsAtTheLastSecond)
{
    StoredFootageTab& tab = open();
    tab.speed_box()->setCurrentText("8.0x");
    seek_to("12:00:00");
    tab.play_button()->click();
    EXPECT_TRUE(process_events_until([&] { return tab.current_seconds() >= 12 * 3600 + 3; }));

    tab.play_button()->click();
    seek_to("23:59:58");
    tab.play_button()->click();
    EXPECT_TRUE(process_events_until([&] { return !tab.is_playing(); }));
    EXPECT_EQ(tab.position_label()->text(), "POSITION: 23:59:59");
    EXPECT_EQ(tab.play_button()->text(), "Play");
}

TEST_F(FootagePlaybackTest, RowPlayJumpsToTheSegmentAndPlays)
{
    StoredFootageTab& tab = open();
    seek_to("12:00:00");
    QWidget* actions = tab.table()->cellWidget(1, 7);
    ASSERT_NE(actions, nullptr);
    actions->findChild<QPushButton*>("footageRowPlayButton")->click();
    EXPECT_TRUE(tab.is_playing());
    EXPECT_GE(tab.current_seconds(), 8 * 3600 + 10);
    tab._toggle_playback();
}

TEST_F(FootagePlaybackTest, ExportCopiesTheWholeFileWithItsTimeOffTheWindowThread)
{
    StoredFootageTab& tab = open();
    const fs::path target = dir_.path() / "exports" / "lobby.mp4";
    fs::create_directories(target.parent_path());
    const auto modified = fs::last_write_time(first_) - std::chrono::hours(30);
    fs::last_write_time(first_, modified);
    const auto export_done = [&] { return process_events_until([&] { return !tab.export_running(); }); };

    prompts_.save_files = {QString::fromStdString(target.string())};
    tab.table()->cellWidget(0, 7)->findChild<QPushButton*>("footageRowExportButton")->click();
    ASSERT_EQ(prompts_.count("save_file"), 1);
    EXPECT_EQ(prompts_.asked[0].title, "Export Surveillance Video Clip");
    EXPECT_EQ(prompts_.asked[0].text,
              "Quorvantel_Lobby_2026-03-14_080000_to_080010.mp4 | MP4 Video Files (*.mp4);;All Files (*.*)");
    // The copy runs on its own thread: the window shows it and refuses a second one meanwhile.
    EXPECT_TRUE(tab.export_running());
    EXPECT_FALSE(tab.export_status()->isHidden());
    EXPECT_EQ(tab.export_status()->text(), "Exporting lobby.mp4…");
    tab.export_current_button()->click();
    EXPECT_EQ(prompts_.asked.back().title, "Export In Progress");
    EXPECT_EQ(prompts_.count("save_file"), 1);

    ASSERT_TRUE(export_done());
    EXPECT_TRUE(tab.export_status()->isHidden());
    ASSERT_EQ(prompts_.asked.back().title, "Export Complete");
    EXPECT_TRUE(prompts_.asked.back().text.startsWith(
        "Surveillance footage successfully exported (" +
        QString::number(static_cast<double>(fs::file_size(first_)) / 1048576.0, 'f', 2) + " MB)"))
        << prompts_.asked.back().text.toStdString();
    EXPECT_TRUE(prompts_.asked.back().text.endsWith(" MB):\n\n" + QString::fromStdString(target.string())));
    EXPECT_EQ(fs::file_size(target), fs::file_size(first_));
    EXPECT_EQ(fs::last_write_time(target), modified);
    EXPECT_FALSE(fs::exists(target.string() + ".partial"));

    // A folder that is not there: a clear failure, nothing left behind.
    prompts_.save_files = {QString::fromStdString((dir_.path() / "nowhere" / "x.mp4").string())};
    tab._export_clip(tab.cached_real_recordings()[1]);
    ASSERT_TRUE(export_done());
    EXPECT_EQ(prompts_.asked.back().kind, "critical");
    EXPECT_EQ(prompts_.asked.back().title, "Export Failed");
    EXPECT_TRUE(prompts_.asked.back().text.startsWith("Failed to export video clip:\n\n"));

    // The archive's camera folders, the recorded file itself among them, are never the target.
    const fs::path into_camera_folder = archive_ / "cam_2_Dock" / "copy.mp4";
    for (const fs::path& refused : {first_, into_camera_folder}) {
        SCOPED_TRACE(refused.string());
        prompts_.save_files = {QString::fromStdString(refused.string())};
        tab._export_clip(tab.cached_real_recordings()[0]);
        EXPECT_FALSE(tab.export_running());
        EXPECT_EQ(prompts_.asked.back().kind, "warn");
        EXPECT_EQ(prompts_.asked.back().title, "Export Not Saved");
    }
    EXPECT_EQ(fs::file_size(first_), fs::file_size(target));
    EXPECT_FALSE(fs::exists(into_camera_folder));
}

TEST_F(FootagePlaybackTest, ExportCurrentClipFollowsThePosition)
{
    StoredFootageTab& tab = open();
    seek_to("08:00:15");
    prompts_.save_files = {std::nullopt}; // cancelled
    tab.export_current_button()->click();
    ASSERT_EQ(prompts_.count("save_file"), 1);
    EXPECT_TRUE(prompts_.asked.back().text.startsWith("Quorvantel_Lobby_2026-03-14_080010_to_080020.mp4"));

    seek_to("09:00:00"); // outside both segments, two listed
    tab.export_current_button()->click();
    EXPECT_EQ(prompts_.asked.back().title, "Export Clip");
    EXPECT_EQ(prompts_.asked.back().text,
              "No physical CCTV recording found at the current timeline position.\n\nPlease drag the scrubber to a "
              "recorded segment or click 'Export' next to a clip in the table below.");

    pull("08:00:15", "09:00:00"); // one segment listed: exported from anywhere
    seek_to("09:00:00");
    prompts_.save_files = {std::nullopt};
    tab.export_current_button()->click();
    EXPECT_TRUE(prompts_.asked.back().text.startsWith("Quorvantel_Lobby_2026-03-14_080010_to_080020.mp4"));
}

TEST_F(FootageTest, ExportingAPlaceholderIsRefused)
{
    StoredFootageTab& tab = open();
    ASSERT_FALSE(tab.clips().empty());
    tab.table()->cellWidget(0, 7)->findChild<QPushButton*>("footageRowExportButton")->click();
    ASSERT_EQ(prompts_.count("inform"), 1);
    EXPECT_EQ(prompts_.asked.back().title, "Export Virtual Segment");
    EXPECT_EQ(prompts_.asked.back().text, "This recording entry is a virtual event index.\nPhysical MP4 footage was not "
                                          "archived on disk for this time window.");
    EXPECT_EQ(prompts_.count("save_file"), 0);
}

} // namespace
} // namespace qv::test
