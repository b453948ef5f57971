// Start-up recovery of chunks an interrupted run left without an index row:
// measured and indexed once, never a chunk a recorder is writing, never a
// row for a file with nothing to play.

#include "storage/chunk_recovery.h"
#include "storage/chunk_writer.h"
#include "storage/storage_manager.h"

#include "storage_fixture.h"
#include "support/stream_servers.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::noise_frame;
using test::StorageTest;

// Leaves chunks on disk as a dead writer would, then runs the recovery and compares the index and
// the folder with what should remain. interrupted_chunk() makes the files with the real
// ChunkWriter, and recover() calls the recovery directly with a chosen set of open paths. One test
// goes through StorageManager instead, where the open paths come from live recorders. The
// fixture's clock, database and recordings folder are shared by all these steps, so a chunk must
// be complete on disk before the recovery starts.
class ChunkRecoveryTest : public StorageTest {
protected:
    // A chunk whose writer died after `frames` frames at 25 fps: the file as
    // it lies on disk at that moment, under its own name.
    fs::path interrupted_chunk(std::int64_t camera_id, const std::string& name, const QDateTime& begin, int frames)
    {
        RecorderOptions options;
        options.disk_status = std::make_shared<test::FakeDiskStatus>();
        // With no reserve, the free space cannot keep the writer from opening the chunk.
        options.min_free_bytes = 0;
        ChunkWriter writer(camera_id, name, config, db.db(), options);
        for (int i = 0; i < frames; ++i)
            writer.write(noise_frame({160, 120}, i), begin.addMSecs(40 * i));
        // Asked for while the chunk is still open, because the path belongs to the chunk being
        // written.
        const fs::path path = writer.current_path();
        const fs::path saved = path.string() + ".saved";
        // Copied before close(), so the copy lacks whatever the writer adds when it finishes a
        // file.
        fs::copy_file(path, saved);
        clock->set(begin.addSecs(1));
        writer.close();
        // A clean close indexes a long chunk and deletes a short one. Row and file are both
        // removed here, whichever happened, and the saved copy takes the name; fs::remove()
        // accepts a file that is already gone.
        db->delete_recording(path.string());
        fs::remove(path);
        fs::rename(saved, path);
        return path;
    }

    RecoveryReport recover(std::set<fs::path> open = {})
    {
        // Stays false: these tests let the recovery run to its end.
        std::atomic<bool> stop{false};
        return recover_interrupted_chunks(
            db.db(), {recordings}, [open] { return open; }, stop);
    }

    std::int64_t camera(const std::string& name)
    {
        Camera added;
        added.name = name;
        added.source = "synthetic:office_desk";
        return db->add_camera(added);
    }

    const QDateTime nine = test::local_time(2026, 3, 14, 9, 0, 0);
};

TEST_F(ChunkRecoveryTest, InterruptedChunkIsIndexedOnceWithItsMeasuredDuration)
{
    Camera gate;
    // Cleaning drops "#" and "/", so the folder name cannot give this name back; the row has to
    // take it from the camera's own entry.
    gate.name = "Gate #2 / Lobby";
    gate.source = "synthetic:lobby";
    gate.camera_type = "synthetic";
    const std::int64_t id = db->add_camera(gate);
    const fs::path chunk = interrupted_chunk(id, "Gate #2 / Lobby", nine, 150); // 6 s written

    const RecoveryReport first = recover();
    EXPECT_EQ(first.indexed, 1);
    const auto rows = db->get_recordings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file_path, chunk.string());
    EXPECT_EQ(rows[0].camera_id, id);
    EXPECT_EQ(rows[0].camera_name, "Gate #2 / Lobby") << "the camera's own name, not the cleaned one";
    EXPECT_EQ(rows[0].date, "2026-03-14");
    EXPECT_EQ(rows[0].start_time, "09:00:00");
    const auto media = test::ffprobe_duration_seconds(chunk);
    ASSERT_TRUE(media);
    EXPECT_GE(*media, 4.0) << "at most about a second lost";
    EXPECT_NEAR(rows[0].duration_seconds, *media, 1.0) << "whole seconds of what the file plays";
    const QTime end = QTime::fromString(QString::fromStdString(rows[0].end_time), "HH:mm:ss");
    // The end time is checked against the start plus the measured duration: a duration of 5 s must
    // give 09:00:05.
    EXPECT_EQ(QTime(9, 0, 0).secsTo(end), rows[0].duration_seconds);
    EXPECT_EQ(rows[0].file_size, static_cast<std::int64_t>(fs::file_size(chunk)));

    EXPECT_EQ(recover().indexed, 0) << "a second start finds the row";
    EXPECT_EQ(db->get_recordings().size(), 1u);
}

TEST_F(ChunkRecoveryTest, LeavesOpenIndexedAndForeignFilesAloneAndRemovesUnplayableChunks)
{
    const std::int64_t desk = camera("Desk");
    // Playable and without a row, so it would be indexed if it were not in the set passed to
    // recover().
    const fs::path open = interrupted_chunk(desk, "Desk", nine, 60);
    const fs::path indexed = interrupted_chunk(desk, "Desk", nine.addSecs(300), 60);
    // 1234 is not the file's real size, so a row written anew by the recovery would show.
    db->add_recording(desk, "Desk", "2026-03-14", "09:05:00", "09:06:00", indexed.string(), 1234, 60);
    const fs::path killed_at_once = interrupted_chunk(desk, "Desk", nine.addSecs(600), 3); // no fragment yet
    // The right folder but not a chunk's name; the next one has a chunk's name but lies outside
    // any camera folder.
    const fs::path foreign = open.parent_path() / "holiday.mp4";
    const fs::path misplaced = recordings / "notes" / "2026-03-14" / "Desk_2026-03-14_091500.mp4";
    // Another workstation's camera (not in this database), with nothing playable yet.
    const fs::path other_station = interrupted_chunk(desk + 40, "Yard", nine, 3);
    const fs::path linked = open.parent_path() / "Desk_2026-03-14_091600.mp4";
    test::write_file(foreign, 10'000);
    test::write_file(misplaced, 10'000);
    // The link may be made before its target. The copy that follows is needed because fs::exists()
    // looks through the link, so the check below covers both the link and the file it points to.
    fs::create_symlink(killed_at_once.string() + ".elsewhere", linked);
    fs::copy_file(killed_at_once, killed_at_once.string() + ".elsewhere");

    const RecoveryReport report = recover({open});
    EXPECT_EQ(report.indexed, 0);
    // Of the files laid out here, killed_at_once alone is a chunk of a known camera, in its place,
    // without a row and with nothing to play.
    EXPECT_EQ(report.discarded, 1);
    EXPECT_FALSE(fs::exists(killed_at_once));
    EXPECT_TRUE(fs::exists(open));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(misplaced));
    EXPECT_TRUE(fs::exists(other_station));
    EXPECT_TRUE(fs::exists(linked)) << "a symlink is never taken for a chunk";
    const auto rows = db->get_recordings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file_size, 1234) << "an indexed chunk keeps its row";
}

TEST_F(ChunkRecoveryTest, ManagerRecoversInTheBackgroundAndSkipsTheChunksItsRecordersWrite)
{
    // Finished before the manager exists, so no recorder of this run can own it.
    const fs::path left = interrupted_chunk(camera("Dock"), "Dock", nine, 100);
    StorageManager manager(db.db(), std::make_shared<test::FakeDiskStatus>());
    auto recorder = manager.get_recorder(3, "Yard");
    recorder->start(25.0, {160, 120});
    for (int i = 0; i < 10; ++i)
        recorder->submit_frame(noise_frame({160, 120}, i), nine.addSecs(3600).addMSecs(40 * i));
    // The recovery must not start before the recorder has a chunk open, or there would be nothing
    // for it to skip.
    ASSERT_TRUE(test::wait_until([&] { return !recorder->open_chunk_path().empty(); }));
    const fs::path writing = recorder->open_chunk_path();
    EXPECT_EQ(manager.open_chunk_paths(), std::set<fs::path>{writing});

    manager.start_recovery();
    const RecoveryReport report = manager.wait_for_recovery();
    // One and not two: the chunk being written has no row yet either, and is left out because its
    // recorder names it as open.
    EXPECT_EQ(report.indexed, 1);
    auto rows = db->get_recordings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file_path, left.string());

    recorder->stop();
    rows = db->get_recordings();
    // Ten frames are above the five a chunk needs to be kept, so stopping the recorder adds the
    // second row.
    ASSERT_EQ(rows.size(), 2u) << "the recorder indexes its own chunk";
    EXPECT_TRUE(manager.open_chunk_paths().empty());
}

TEST_F(ChunkRecoveryTest, AChunkThatCannotBeReadIsKeptAndTriedAgainAtTheNextStart)
{
    const std::int64_t desk = camera("Desk");
    const fs::path chunk = interrupted_chunk(desk, "Desk", nine, 60);
    // Three frames leave nothing to play, so this file would be discarded if it could be read.
    const fs::path empty = interrupted_chunk(desk, "Desk", nine.addSecs(300), 3);
    // The recovery thread reads as an unprivileged user: even root then meets a
    // file it may not open, as on a share that refuses it.
    fs::permissions(chunk, fs::perms::none);
    fs::permissions(empty, fs::perms::none);
    // Opens each folder from the day folder up to the test's base folder, that one included.
    // Otherwise the other user would be stopped at a folder and never reach the files whose
    // refusal is tested.
    for (fs::path folder = chunk.parent_path(); folder != base.path().parent_path(); folder = folder.parent_path())
        fs::permissions(folder, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);

    RecoveryReport refused;
    testing::internal::CaptureStdout();
    {
        // Lives in its own block, so the test's own user is back before the second recovery.
        test::ScopedFileSystemUser nobody(65534);
        ASSERT_TRUE(nobody.ok());
        refused = recover();
    }
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused.unreadable, 2);
    // A file that cannot be opened may hold a good recording, so the short chunk is kept as well
    // until it has been read.
    EXPECT_EQ(refused.discarded, 0);
    EXPECT_TRUE(fs::exists(chunk));
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_EQ(test::count_of(output, "Could not read " + chunk.string()), 1) << output;
    EXPECT_TRUE(db->get_recordings().empty());

    // The file modes are still none; what differs is the user, who may now open both files. The
    // long chunk is indexed and the short one discarded.
    const RecoveryReport next_start = recover();
    EXPECT_EQ(next_start.indexed, 1);
    EXPECT_EQ(next_start.discarded, 1);
    EXPECT_FALSE(fs::exists(empty));
}

} // namespace
} // namespace qv
