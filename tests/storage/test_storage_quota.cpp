// The quota clean-up: when it runs, how far it goes, what it spares, and the
// recorder's own guard against a disk that fills up while a chunk is open.
// Exact percentages come from an injected disk; the file system cases run
// on a real 64 MiB tmpfs.

#include "storage/chunk_writer.h"
#include "storage/storage_manager.h"

#include "storage_fixture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::kGiB;
using test::StorageTest;

// Checks the storage clean-up by laying out chunk files and index rows, running the check once and
// comparing what is left on disk, in the index and in the printed output. The fixture's add_chunk,
// run_check and indexed_paths cover those three steps, and the fake disk can charge a fixed size
// per file so that deletions lower the usage. One test repeats the clean-up on a real tmpfs. The
// last group leaves the manager out and drives a ChunkWriter on a nearly full volume, with a
// callback in place of the clean-up.
class QuotaTest : public StorageTest {
protected:
    // Chunk i of camera 1: started i minutes after 08:00, last written age_s seconds ago.
    fs::path add_chunk(int i, qint64 age_s, bool indexed = true, bool on_disk = true)
    {
        // The index sets the time in the name and the row, age_s sets the file's modification
        // time, so a test chooses order and age independently. Index 4 gives 08:04:00 and a name
        // ending in 080400.
        const QTime start = QTime(8, 0).addSecs(60 * i);
        const std::string hhmmss = start.toString("HHmmss").toStdString();
        const fs::path path = recordings / "cam_1_Gate" / "2026-03-14" / ("Gate_2026-03-14_" + hhmmss + ".mp4");
        if (on_disk)
            test::write_file(path, 1024, clock->now().addSecs(-age_s));
        // With on_disk false this leaves a row that points to no file.
        if (indexed)
            db->add_recording(1, "Gate", "2026-03-14", start.toString("HH:mm:ss").toStdString(),
                              start.addSecs(60).toString("HH:mm:ss").toStdString(), path.string(), 1024, 60);
        return path;
    }

    std::vector<std::string> indexed_paths()
    {
        // The limit of 1000 is above the 200 rows of the largest test, so no row is cut off.
        std::vector<std::string> paths;
        for (const auto& row : db->get_all_recordings_sorted_oldest(1000))
            paths.push_back(row.file_path);
        return paths;
    }

    std::string run_check()
    {
        // The clean-up reports on standard output, so its text is captured. Only one capture can
        // be active at a time, so a caller must not hold its own around this.
        testing::internal::CaptureStdout();
        manager.check_quota_and_cleanup();
        return testing::internal::GetCapturedStdout();
    }

    std::shared_ptr<test::FakeDiskStatus> disk = std::make_shared<test::FakeDiskStatus>();
    StorageManager manager{db.db(), disk};
};

// One disk state and whether it should start a clean-up. used_pct has to stay below 100, as the
// total is derived by dividing by the free share.
struct TriggerCase {
    double used_pct;
    double free_gib;
    bool runs;
};

class QuotaTrigger : public QuotaTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(QuotaTrigger, RunsAtTheCapOrWhenFreeSpaceIsShort)
{
    const TriggerCase& c = GetParam();
    const auto free = static_cast<std::uint64_t>(c.free_gib * kGiB);
    // Solves free = total * (1 - used) for the total: 0.3 GiB free at 50 % used gives a volume of
    // 0.6 GiB.
    const auto total = static_cast<std::uint64_t>(free / (1.0 - c.used_pct / 100.0));
    disk->set(total, total - free);
    add_chunk(0, 7200);

    const std::string output = run_check();
    EXPECT_EQ(output.find("[StorageManager] Quota triggered") != std::string::npos, c.runs) << output;
    // The chunk is two hours old, so no age rule protects it and its row disappears exactly when
    // the clean-up runs.
    EXPECT_EQ(indexed_paths().empty(), c.runs);
}

// The pairs close in on both triggers. Reaching 95.0 % is enough even with 5 GiB free. At 94.9 %
// the result flips between 0.41 and 0.39 GiB free, so that limit does not depend on the cap.
INSTANTIATE_TEST_SUITE_P(Cap95, QuotaTrigger,
                         ::testing::Values(TriggerCase{95.0, 5.0, true}, TriggerCase{94.9, 0.5, false},
                                           TriggerCase{50.0, 0.3, true}, TriggerCase{94.9, 0.41, false},
                                           TriggerCase{94.9, 0.39, true}, TriggerCase{20.0, 0.19, true}));

TEST_F(QuotaTest, TriggerLineShowsTheStatusFigures)
{
    disk->set(100 * kGiB, 95 * kGiB);
    add_chunk(0, 7200);
    const std::string output = run_check();
    // If nothing was printed, find returns npos, npos + 1 wraps to 0 and the empty substring fails
    // the comparison.
    EXPECT_EQ(output.substr(0, output.find('\n') + 1),
              "[StorageManager] Quota triggered (Used: 95.0%, Free: 5.0 GB). Checking oldest recordings...\n");
}

// The cap is text because it is written straight into the settings table, without going through a
// save.
struct TargetCase {
    const char* cap;
    std::uint64_t external_gib;
    const char* final_line;
};

class QuotaTarget : public QuotaTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(QuotaTarget, DeletesOldestFirstDownToFivePointsBelowTheCapButNotBelowTen)
{
    db->set_setting("storage_max_quota_pct", GetParam().cap);
    // The reload makes the manager's configuration take up the value just stored.
    manager.config().reload();
    // Every chunk file on disk counts as 1 GiB of a 100 GiB volume.
    disk->set(100 * kGiB, GetParam().external_gib * kGiB, kGiB, recordings);
    std::vector<fs::path> chunks;
    for (int i = 0; i < 10; ++i)
        chunks.push_back(add_chunk(i, 7200));

    const std::string output = run_check();

    // Both cases stop after five deletions: 85 + 10 chunks is 95 % and falls to 90 %, 5 + 10 is 15
    // % and falls to 10 %. The ten files share one age, so the modification time cannot decide
    // which five go.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(fs::exists(chunks[i]), i >= 5) << i;
    EXPECT_EQ(indexed_paths().size(), 5u);
    EXPECT_EQ(indexed_paths().front(), chunks[5].string());
    EXPECT_NE(output.find(GetParam().final_line), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Caps, QuotaTarget,
                         ::testing::Values(TargetCase{"95.0", 85, "FIFO cleanup completed. Storage now at 90.0%."},
                                           // cap 12 (only through a stored value): target max(10, 7) = 10
                                           TargetCase{"12.0", 5, "FIFO cleanup completed. Storage now at 10.0%."}));

TEST_F(QuotaTest, OverTheCapDeletesAtMostFifteenAndClearsRowsOfMissingFiles)
{
    // External data keeps the volume over the cap whatever is deleted.
    disk->set(100 * kGiB, 97 * kGiB, kGiB / 10, recordings);
    // The oldest row has no file behind it, so the clean-up meets it first.
    const fs::path missing = add_chunk(0, 0, true, false);
    std::vector<fs::path> chunks;
    for (int i = 1; i <= 20; ++i)
        chunks.push_back(add_chunk(i, 7200));

    // 97 GiB of other data plus 20 chunks of 0.1 GiB is 99 %. After fifteen deletions it is still
    // 97.5 %, so the count limit ends the pass and not the target.
    const std::string output = run_check();

    EXPECT_NE(output.find("[StorageManager] Deleted 15 video files. External data dominates disk; "
                          "preserving recent footage.\n"),
              std::string::npos)
        << output;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(fs::exists(chunks[i]), i >= 15) << "chunk " << i + 1;
    const auto paths = indexed_paths();
    // 21 rows less the dangling one and the fifteen deleted chunks leave 5. Clearing the dangling
    // row does not use up one of the fifteen deletions.
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), missing.string()), 0) << "the dangling row is gone";
}

TEST_F(QuotaTest, OverTheCapSparesFootageYoungerThanAnHour)
{
    // 99 % used leaves 1 GiB free: over the cap, but not short enough of space to lift the
    // one-hour protection.
    disk->set(100 * kGiB, 99 * kGiB);
    std::vector<fs::path> chunks;
    for (int i = 0; i < 4; ++i)
        chunks.push_back(add_chunk(i, i < 2 ? 3599 : 1800));
    // One second past the hour, against 3599 s for the oldest spared chunks. It comes last in
    // start order, so the clean-up must step over the young chunks and not stop at the first one.
    const fs::path old = add_chunk(4, 3601);

    run_check();

    for (const auto& chunk : chunks)
        EXPECT_TRUE(fs::exists(chunk)) << chunk;
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(indexed_paths().size(), 4u);
}

TEST_F(QuotaTest, CriticallyLowDiskDeletesRecentIndexedChunksInFileOrderUntilTheStopCondition)
{
    // 200 chunks and 3 files that are not ours, 0.05 GiB each, on a 100 GiB
    // volume: 99.93 % used, 0.07 GiB free.
    disk->set(100 * kGiB, 8978 * kGiB / 100, kGiB / 20, recordings);
    // Chunk 0 is 12000 s old and chunk 199 is 60 s old, so the last 59 are under an hour. Only two
    // chunks survive, which shows that neither the one-hour protection nor the limit of fifteen
    // applies when space is critically low.
    std::vector<fs::path> chunks;
    for (int i = 0; i < 200; ++i)
        chunks.push_back(add_chunk(i, 60 * (200 - i)));
    // A month makes these files older than all the chunks, so they cannot survive by age, only
    // because they are not recognised as this station's chunks.
    const QDateTime long_ago = clock->now().addDays(-30);
    const std::vector<fs::path> foreign{
        recordings / "cam_7_Yard" / "2026-03-14" / "Yard_2026-03-14_070000.mp4", // another workstation's chunk
        recordings / "exports" / "Gate_2026-03-14_070000.mp4",                   // outside the camera folders
        recordings / "cam_1_Gate" / "2026-03-14" / "holiday.mp4",                // not a chunk name
    };
    for (const fs::path& file : foreign)
        test::write_file(file, 1024, long_ago);
    const fs::path notes = recordings / "notes.txt";
    test::write_file(notes, 10, long_ago);

    const std::string output = run_check();

    // Three chunks left make 90.08 % (over the 90.0 % target), two make 90.03 %, shown as 90.0 %.
    std::vector<fs::path> left = test::files_below(recordings);
    std::vector<fs::path> expected{chunks[198], chunks[199]};
    expected.insert(expected.end(), foreign.begin(), foreign.end());
    // A directory listing has no fixed order, so both lists are sorted before they are compared.
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(indexed_paths(), (std::vector<std::string>{chunks[198].string(), chunks[199].string()}));
    // The list compared above does not contain notes.txt, so the file needs a check of its own.
    EXPECT_TRUE(fs::exists(notes)) << "only chunk files are deleted";
    EXPECT_NE(output.find("FIFO cleanup completed. Storage now at 90.0%."), std::string::npos) << output;
    for (const fs::path& file : foreign)
        EXPECT_NE(output.find("Leaving " + file.string() + " alone"), std::string::npos) << output;
}

TEST_F(QuotaTest, RowsOfAnotherVolumeAndForeignRowsStayWithTheirFiles)
{
    // The share is offline: recording fell back to the local folder, whose disk is over the cap.
    disk->set(100 * kGiB, 99 * kGiB);
    test::ScopedBaseDir share;
    // No file is created at this path. A missing file normally costs its row, but here the path is
    // outside the current storage folder, so the row must stay until the share is back.
    const fs::path share_chunk = share.path() / "cam_1_Gate" / "2026-03-13" / "Gate_2026-03-13_080000.mp4";
    db->add_recording(1, "Gate", "2026-03-13", "08:00:00", "08:01:00", share_chunk.string(), 1024, 60);
    // An exported clip an earlier version indexed inside the storage folder.
    const fs::path exported = recordings / "exports" / "clip.mp4";
    test::write_file(exported, 1024, clock->now().addDays(-10));
    // Having a row is not enough to be deleted: this file is indexed, old and inside the storage
    // folder, but not in a camera folder.
    db->add_recording(1, "Gate", "2026-03-13", "07:00:00", "07:01:00", exported.string(), 1024, 60);
    const fs::path own = add_chunk(0, 7200);

    run_check();

    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::exists(exported));
    const auto paths = indexed_paths();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
              (std::set<std::string>{share_chunk.string(), exported.string()}));
}

TEST_F(QuotaTest, InaccessibleStorageIsLeftAlone)
{
    // An inaccessible target reports 100 % used, which is over the cap. The clean-up must
    // therefore stop on the failure and not act on that figure.
    disk->fail_with("Input/output error");
    const fs::path chunk = add_chunk(0, 7200);
    EXPECT_EQ(run_check(), "");
    EXPECT_TRUE(fs::exists(chunk));
}

TEST_F(QuotaTest, RealSmallVolumeThatIsCriticallyLowLosesItsIndexedChunksButNothingElse)
{
    test::TmpfsMount mount;
    QV_REQUIRE_MOUNT(mount);
    StorageManager real(db.db());
    real.config().save("local", mount.path().string(), "", true, 300, 95.0);
    // 64 MiB in all is always below 0.2 GiB free: every chunk of ours may go.
    const fs::path external = mount.path() / "external.bin";
    test::write_file(external, 30 << 20);
    const QDateTime long_ago = clock->now().addDays(-30);
    std::vector<fs::path> chunks;
    for (int i = 0; i < 5; ++i) {
        const fs::path path = mount.path() / "cam_2_Dock" / "2026-03-14" / ("Dock_2026-03-14_08000" +
                                                                            std::to_string(i) + ".mp4");
        // The ages run from 600 s down to 360 s, all under an hour, so these chunks may go only
        // because the volume is critically low.
        test::write_file(path, 2 << 20, clock->now().addSecs(-60 * (10 - i)));
        db->add_recording(2, "Dock", "2026-03-14", "08:00:0" + std::to_string(i), "08:01:00", path.string(), 2 << 20,
                          60);
        chunks.push_back(path);
    }
    const fs::path exported = mount.path() / "Dock export 2026-03-14.mp4";
    // Right folder and a proper chunk name, but no row in this database: the index decides whose
    // chunk it is.
    const fs::path other_station = mount.path() / "cam_2_Dock" / "2026-03-14" / "Dock_2026-03-14_070000.mp4";
    const fs::path other_folder = mount.path() / "cam_9_Lab" / "2026-03-14" / "Lab_2026-03-14_070000.mp4";
    const fs::path outside = mount.path() / "clips" / "2026-03-14" / "Dock_2026-03-14_070000.mp4";
    const fs::path linked = mount.path() / "cam_2_Dock" / "2026-03-14" / "Dock_2026-03-14_060000.mp4";
    const std::vector<fs::path> foreign{exported, other_station, other_folder, outside};
    for (const fs::path& file : foreign)
        test::write_file(file, 1 << 20, long_ago);
    // A link with a chunk's name that points to a foreign file. Neither the link nor its target
    // may be removed.
    fs::create_symlink(exported, linked);
    // A row of another volume, whose file is there too: neither is this clean-up's.
    test::ScopedBaseDir other_volume;
    // Indexed and present, but outside the mount. Deleting it would free nothing on the volume
    // being cleaned.
    const fs::path elsewhere = other_volume.path() / "cam_2_Dock" / "2026-03-13" / "Dock_2026-03-13_080000.mp4";
    test::write_file(elsewhere, 1024, long_ago);
    db->add_recording(2, "Dock", "2026-03-13", "08:00:00", "08:01:00", elsewhere.string(), 1024, 60);

    testing::internal::CaptureStdout();
    real.check_quota_and_cleanup();
    const std::string output = testing::internal::GetCapturedStdout();

    for (const auto& chunk : chunks)
        EXPECT_FALSE(fs::exists(chunk)) << chunk;
    EXPECT_TRUE(fs::exists(external));
    for (const fs::path& file : foreign) {
        EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(test::count_of(output, "Leaving " + file.string() + " alone"), 1) << output;
    }
    // Tested with is_symlink because exists() follows the link and would answer for the target.
    EXPECT_TRUE(fs::is_symlink(linked));
    EXPECT_TRUE(fs::exists(elsewhere));
    EXPECT_EQ(indexed_paths(), std::vector<std::string>{elsewhere.string()});
    EXPECT_NE(output.find("Quota triggered"), std::string::npos);

    testing::internal::CaptureStdout();
    // The volume is still critically low, so the foreign files come up again. The same manager
    // object must be used, since it remembers which files it has named.
    real.check_quota_and_cleanup();
    const std::string again = testing::internal::GetCapturedStdout();
    EXPECT_EQ(again.find("Leaving "), std::string::npos) << "each foreign file is named once: " << again;
    for (const fs::path& file : foreign)
        EXPECT_TRUE(fs::exists(file)) << file;
}

// Drives a ChunkWriter directly, without a recorder thread, so each write has returned before the
// test looks at the writer or the disk.
class DiskFullTest : public StorageTest {
protected:
    void SetUp() override
    {
        QV_REQUIRE_MOUNT(mount);
        set_and_reload("storage_local_dir", mount.path().string());
        // Leave about 12 MiB free; the writer keeps an 8 MiB reserve.
        test::write_file(mount.path() / "external.bin", 40 << 20);
        // 40 + 12 MiB of the 64 are taken. Of the 12 left, 8 are the reserve, so about 4 MiB of
        // video fit before the writer must react. This file is what the first test's callback
        // deletes to make room.
        test::write_file(mount.path() / "old_footage.bin", 12 << 20);
    }

    std::unique_ptr<ChunkWriter> writer(std::function<void()> quota_check)
    {
        RecorderOptions options;
        options.quota_check = std::move(quota_check);
        options.min_free_bytes = 8 << 20;
        // Looking at the free space every 3 frames keeps the overshoot small between two checks.
        options.space_check_interval_frames = 3;
        return std::make_unique<ChunkWriter>(6, "Bay", config, db.db(), options);
    }

    // Writes large frames until the writer closes its chunk on its own (or gives up).
    int write_until_closed(ChunkWriter& w)
    {
        int written = 0;
        for (int i = 0; i < 400; ++i) {
            // 40 ms per frame is 25 frames per second on the test clock.
            clock->advance_ms(40);
            if (w.write(test::noise_frame({640, 480}, i)))
                ++written;
            // The writer is also closed before its first frame, so only a closure after an
            // accepted frame counts.
            if (written > 0 && !w.is_open())
                return written;
        }
        return written;
    }

    test::TmpfsMount mount;
    std::atomic<int> quota_checks{0};
};

TEST_F(DiskFullTest, ChunkIsClosedReadableBeforeTheDiskFillsAndRecordingGoesOnAfterTheCleanUp)
{
    // Takes the place of the storage clean-up and frees 12 MiB when the writer calls it.
    auto w = writer([&] {
        ++quota_checks;
        fs::remove(mount.path() / "old_footage.bin");
    });
    testing::internal::CaptureStdout();
    const int written = write_until_closed(*w);
    const std::string output = testing::internal::GetCapturedStdout();

    ASSERT_FALSE(w->is_open()) << "the writer must notice the shrinking space";
    const auto rows = db->get_recordings();
    ASSERT_EQ(rows.size(), 1u);
    const auto video = test::read_video(rows[0].file_path);
    EXPECT_TRUE(video.opened);
    // Frames the writer refused are not in `written`, so equality means that every accepted frame
    // reached the closed file.
    EXPECT_EQ(video.frames, written);
    EXPECT_GE(quota_checks, 1);
    EXPECT_NE(output.find("closed the chunk of Cam 6 and ran the storage clean-up"), std::string::npos) << output;

    clock->advance_seconds(1);
    EXPECT_TRUE(w->write(test::noise_frame({640, 480}, 999)));
    EXPECT_TRUE(w->is_open()) << "the clean-up made room: a new chunk";
}

TEST_F(DiskFullTest, WithNothingToFreeNoNewChunkIsStartedAndNoBrokenFileIsLeft)
{
    // This callback only counts. Free space stays at the reserve, and the writer must refuse
    // frames instead of opening a chunk it cannot finish.
    auto w = writer([&] { ++quota_checks; });
    testing::internal::CaptureStdout();
    write_until_closed(*w);
    for (int i = 0; i < 20; ++i) {
        clock->advance_ms(40);
        EXPECT_FALSE(w->write(test::noise_frame({640, 480}, i)));
    }
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(w->is_open());
    const auto files = test::files_below(mount.path());
    // The two filler files are not in this list, so a second entry would be a chunk begun without
    // room.
    ASSERT_EQ(files.size(), 1u) << "only the closed chunk";
    EXPECT_TRUE(test::read_video(files[0]).opened);
    EXPECT_NE(output.find("Cam 6 is not recording until space is freed"), std::string::npos) << output;
}

} // namespace
} // namespace qv
