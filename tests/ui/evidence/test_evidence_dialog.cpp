// The evidence dialog on real rows written by the attendance engine: the
// picture and figures of each clock event, footage that plays from 3 s
// before the moment only inside the administrator session, and what it says
// when there is no footage, the chunk is gone or still being recorded.

#include "evidence_fixture.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Multiplying before dividing keeps the part below a second: 3000 ms gives frame 75, and 40 ms
// gives frame 1 instead of 0. The 25 matches the rate at which make_chunk sizes its numbered
// chunks.
int frame_at(std::int64_t offset_ms) { return static_cast<int>(offset_ms * 25 / 1000); }

TEST_F(EvidenceTest, ShowsEachClockEventWithItsPictureFiguresAndFootage)
{
    const auto person = add_person("E1", "Ada Lovelace");
    const auto row = clock_in(person, evidence(make_chunk("lobby_085454")));
    // Moving the clock within the same day keeps the clock-out on the attendance row that the
    // clock-in created, so opening that one row yields both events.
    at(kEvidenceDay, "17:05:00");
    // Neither chunk nor picture is given, so the second panel has to take its fallback texts while
    // the figures are still present.
    clock_out(person, evidence(std::nullopt, false));

    EvidenceDialog& dialog = open_dialog(row);
    // Fatal on purpose: panel(1) is dereferenced further down and needs the second event to exist.
    ASSERT_EQ(dialog.event_count(), 2);
    EXPECT_EQ(dialog.windowTitle(), "Evidence: Ada Lovelace, 2026-12-16");

    const EvidenceEventPanel& in = *dialog.panel(0);
    EXPECT_EQ(in.heading(), "Clock-in");
    ASSERT_FALSE(in.picture_label()->pixmap().isNull());
    EXPECT_EQ(in.picture_label()->pixmap().height(), EvidenceEventPanel::kPictureHeight);
    EXPECT_EQ(in.time_label()->text(), "Time: 2026-12-16 08:55:00");
    EXPECT_EQ(in.camera_label()->text(), "Camera: Lobby Cam");
    // The stored fraction 0.81 is shown as 81%, and the yaw of -6 is written with a true minus
    // sign, not a hyphen. Both sides are compared as UTF-8 bytes.
    EXPECT_EQ(in.figures_label()->text().toStdString(),
              "Similarity 81%  ·  Face 96 px  ·  Sharpness 212.5  ·  Detector 0.99  ·  Yaw −6°  ·  Pitch 4°");
    // The label names the moment itself, 6000 ms or 00:06, not the earlier point where playback
    // starts.
    EXPECT_EQ(in.footage_label()->text(), "Footage: lobby_085454.mp4 at 00:06");
    EXPECT_FALSE(in.play_button()->isHidden());

    const EvidenceEventPanel& out = *dialog.panel(1);
    EXPECT_EQ(out.heading(), "Clock-out");
    EXPECT_EQ(out.camera_label()->text(), "Camera: Exit Cam");
    EXPECT_TRUE(out.picture_label()->pixmap().isNull());
    EXPECT_EQ(out.picture_label()->text(), "picture missing");
    EXPECT_EQ(out.footage_label()->text(), "No footage (the camera was not recording)");
    EXPECT_TRUE(out.play_button()->isHidden());
}

TEST_F(EvidenceTest, PlaysTheChunkFromThreeSecondsBeforeTheMomentInsideTheSession)
{
    const auto person = add_person("E1", "Ada Lovelace");
    EvidenceDialog& dialog = open_dialog(clock_in(person, evidence(make_chunk("lobby_085454"))));

    dialog.panel(0)->play_button()->click();
    EvidencePlayer& player = *dialog.player();
    // Frames are delivered while events are processed, so the opening frame may be read only after
    // this wait has seen one.
    ASSERT_TRUE(process_events_until([&] { return player.frames_shown() >= 1; }));
    EXPECT_EQ(prompts_.count("secret"), 0) << "the session is open: no PIN asked";
    EXPECT_TRUE(player.isVisible());
    // This check follows kLeadInMs, while the next one uses a literal 3000. With the moment at
    // 6000 ms, playback opens at 3000 ms, which is frame 75, give or take one; changing the
    // lead-in breaks the frame check.
    EXPECT_EQ(player.opening_offset_ms(), kMomentMs - EvidencePlayer::kLeadInMs);
    EXPECT_NEAR(frame_number_of(player.opening_frame()), frame_at(kMomentMs - 3000), 1);
    EXPECT_FALSE(player.monitor()->pixmap().isNull());
    // It plays on towards the moment, then can be stopped.
    ASSERT_TRUE(process_events_until([&] { return player.frames_shown() >= 4; }));
    EXPECT_TRUE(player.is_playing());
    player.stop_button()->click();
    EXPECT_FALSE(player.is_playing());
}

// An empty pin stands for a cancelled prompt. critical_boxes is the exact number of error boxes
// expected, so a cancel has to stay silent while a wrong PIN shows one.
struct ClosedSessionCase {
    const char* name;
    std::optional<QString> pin;
    bool plays;
    int critical_boxes;
};

class EvidenceClosedSession : public EvidenceTest, public ::testing::WithParamInterface<ClosedSessionCase> {};

TEST_P(EvidenceClosedSession, FootagePlaysOnlyAfterTheAdminPin)
{
    const ClosedSessionCase& c = GetParam();
    const auto person = add_person("E1", "Ada Lovelace");
    EvidenceDialog& dialog = open_dialog(clock_in(person, evidence(make_chunk("lobby_085454"))));
    // The fixture opened the session, so it is locked here, after loading has finished; only the
    // click on play meets a closed session. The scripted answer must be queued before that click,
    // which asks for it.
    db_->admin_session().lock();
    prompts_.secrets.push_back(c.pin);

    dialog.panel(0)->play_button()->click();
    EXPECT_EQ(prompts_.count("secret"), 1);
    EvidencePlayer& player = *dialog.player();
    if (c.plays) {
        ASSERT_TRUE(process_events_until([&] { return player.frames_shown() >= 1; }));
        EXPECT_NEAR(frame_number_of(player.opening_frame()), frame_at(kMomentMs - 3000), 1);
    } else {
        // The PIN check runs off the window's thread: wait until it has answered.
        ASSERT_TRUE(process_events_until([&] { return prompts_.count("critical") == c.critical_boxes &&
                                                      !dialog.findChild<QObject*>("adminUnlock"); }));
        // For the cancelled case the expected count of 0 boxes already holds before the click, so
        // there the wait above depends on the adminUnlock object being gone.
        EXPECT_FALSE(player.is_playing());
        EXPECT_EQ(player.frames_shown(), 0);
        EXPECT_TRUE(player.isHidden());
    }
    EXPECT_EQ(prompts_.count("critical"), c.critical_boxes);
}

INSTANTIATE_TEST_SUITE_P(Pins, EvidenceClosedSession,
                         ::testing::Values(ClosedSessionCase{"Refused", QStringLiteral("0000"), false, 1},
                                           ClosedSessionCase{"Cancelled", std::nullopt, false, 0},
                                           ClosedSessionCase{"Accepted", QString(kTestAdminPin), true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// change runs between the clock-in and the opening of the dialog. Its returned path is compared
// only when playable is true, so a purged chunk may return an empty one.
struct FootageCase {
    const char* name;
    std::function<fs::path(const fs::path& chunk, const fs::path& archive)> change; // returns where it went
    bool indexed;
    QString text;
    bool playable;
};

class EvidenceFootageState : public EvidenceTest, public ::testing::WithParamInterface<FootageCase> {};

TEST_P(EvidenceFootageState, SaysWhereTheFootageStands)
{
    const FootageCase& c = GetParam();
    const auto person = add_person("E1", "Ada Lovelace");
    const fs::path chunk = make_chunk("lobby_085454", c.indexed);
    const auto row = clock_in(person, evidence(chunk));
    // The evidence was stored with the chunk's first path, so a move made now leaves that
    // reference outdated and the dialog has to find the file where it went.
    const fs::path now_at = c.change(chunk, archive_);

    EvidenceDialog& dialog = open_dialog(row);
    ASSERT_EQ(dialog.event_count(), 1);
    const EvidenceEventPanel& in = *dialog.panel(0);
    EXPECT_EQ(in.footage_label()->text(), c.text);
    EXPECT_EQ(!in.play_button()->isHidden(), c.playable);
    if (!c.playable)
        return;
    EXPECT_EQ(in.footage().chunk, now_at);
    in.play_button()->click();
    ASSERT_TRUE(process_events_until([&] { return dialog.player()->frames_shown() >= 1; }));
    EXPECT_NEAR(frame_number_of(dialog.player()->opening_frame()), frame_at(kMomentMs - 3000), 1);
    // The notice must appear exactly when the chunk was left out of the index, so both directions
    // are checked.
    EXPECT_EQ(dialog.player()->status()->text().contains("still being recorded"), !c.indexed);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, EvidenceFootageState,
    ::testing::Values(
        FootageCase{"Purged",
                    [](const fs::path& chunk, const fs::path&) {
                        fs::remove(chunk);
                        return fs::path();
                    },
                    true, "Footage purged", false},
        FootageCase{"StillBeingRecorded", [](const fs::path& chunk, const fs::path&) { return chunk; }, false,
                    "Footage: lobby_085454.mp4 at 00:06 (still being recorded: plays as far as it is written)", true},
        FootageCase{"MovedIntoTheArchiveRoot",
                    [](const fs::path& chunk, const fs::path& archive) {
                        // The file name stays the same and only the camera and day folders are
                        // dropped, so the expected label does not change.
                        const fs::path moved = archive / chunk.filename();
                        fs::rename(chunk, moved);
                        return moved;
                    },
                    true, "Footage: lobby_085454.mp4 at 00:06", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EvidenceTest, AMomentNotYetWrittenToAnOpenChunkIsSaidSo)
{
    const auto person = add_person("E1", "Ada Lovelace");
    const fs::path chunk = make_chunk("lobby_085454", false);
    ClockEvidence late = evidence(chunk);
    // This gives 32000 ms against a 12 second file. Even after the 3 second lead-in, playback
    // would open at 29000 ms, or frame 725, while the chunk holds 300 frames.
    late.footage->offset_ms = (kChunkSeconds + 20) * 1000; // past what the open file holds
    EvidenceDialog& dialog = open_dialog(clock_in(person, late));

    dialog.panel(0)->play_button()->click();
    ASSERT_TRUE(process_events_until([&] { return !dialog.player()->is_playing(); }));
    EXPECT_EQ(dialog.player()->frames_shown(), 0);
    EXPECT_TRUE(dialog.player()->status()->text().startsWith("This moment is not written to the chunk yet"));
}

TEST_F(EvidenceTest, ARowWithoutEvidenceSaysSo)
{
    const auto person = add_person("E1", "Ada Lovelace");
    // The sighting still creates an attendance row, so the dialog opens on a real row that simply
    // has no clock events to show.
    ASSERT_TRUE(ledger_.record_sighting(person, "Manual Desk")); // no camera evidence
    EvidenceDialog& dialog = open_dialog(row_of(person, kEvidenceDay).id.value_or(0));
    EXPECT_EQ(dialog.event_count(), 0);
    EXPECT_EQ(dialog.status_label()->text(), "No evidence is stored for this row.");
    EXPECT_EQ(prompts_.asked.size(), 0u) << "never an error box";
}

} // namespace
} // namespace qv::test
