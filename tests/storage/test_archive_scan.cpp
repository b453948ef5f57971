// The archive scan on real files: recorder chunks and OpenCV files found
// without an index row are indexed from their place, name and media; moved
// files are re-pointed; open chunks, tiny files and files already indexed
// are left alone; bad files get the fallback length once.

#include "storage/archive_scan.h"

#include "storage/chunk_frame_reader.h"
#include "storage/footage_export.h"

#include "storage_fixture.h"
#include "support/recorded_clips.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::StorageTest;

class ArchiveScanTest : public StorageTest {
protected:
    // Returns the id the database gave the camera; the tests build the cam_<id>_<name> folder
    // names from it.
    std::int64_t add_camera(const std::string& name)
    {
        Camera camera;
        camera.name = name;
        camera.source = "synthetic:office_desk";
        return db->add_camera(camera);
    }

    std::vector<RecordingEntry> rows() { return db->get_recordings(); }

    fs::path archive() { return recordings; }
};

TEST_F(ArchiveScanTest, IndexesFilesFromTheirPlaceNameAndMedia)
{
    const std::int64_t entrance = add_camera("Main Entrance");
    const std::int64_t lobby = add_camera("Lobby");
    const QDateTime modified = test::local_time(2026, 3, 10, 7, 15, 42);
    const std::string lobby_folder = "cam_" + std::to_string(lobby) + "_Lobby";

    // One file to create and the row expected for it. make writes the file at the path it is
    // given, so each case can choose its own kind of media.
    struct Case {
        const char* name;
        fs::path relative;
        std::function<void(const fs::path&)> make;
        std::optional<std::int64_t> camera_id;
        std::string camera_name, date, start, end;
        std::int64_t duration;
    };
    // Returns a writer for later use. It captures by value, because frames and fps are gone by the
    // time the writer runs.
    const auto chunk = [](int frames, double fps) {
        return [=](const fs::path& p) { test::write_numbered_chunk(p, frames, fps); };
    };
    const auto opencv = [](int frames, double fps) {
        return [=](const fs::path& p) { test::write_numbered_opencv_clip(p, frames, fps); };
    };
    // Wraps another writer and sets the modification time after it, since writing the file would
    // set the time anew. The time chosen, 07:15:42, matches nothing expected in the row, so a
    // start taken from it instead of from the file name would show.
    const auto touched = [&](std::function<void(const fs::path&)> make) {
        return [=](const fs::path& p) {
            make(p);
            fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(
                                       std::chrono::milliseconds(modified.toMSecsSinceEpoch()))));
        };
    };
    // The end is the start from the name plus frames divided by fps: 300 / 25 is 12 seconds, so
    // 14:25:30 ends at 14:25:42. For the chunk past midnight 150 / 5 is 30 seconds, so 23:59:50
    // ends at 00:00:20 while the date stays that of the start. The last file holds 2000 filler
    // bytes and no video, so its length cannot be read and 60 seconds are used.
    const std::vector<Case> cases{
        {"recorder chunk, 300 frames at 25 fps", fs::path(lobby_folder) / "2026-02-01" / "Lobby_2026-02-01_142530.mp4",
         chunk(300, 25), lobby, "Lobby", "2026-02-01", "14:25:30", "14:25:42", 12},
        {"OpenCV file, 300 frames at 25 fps", fs::path(lobby_folder) / "2026-02-02" / "Lobby_2026-02-02_142530.mp4",
         opencv(300, 25), lobby, "Lobby", "2026-02-02", "14:25:30", "14:25:42", 12},
        {"past midnight", fs::path(lobby_folder) / "2026-02-01" / "Lobby_2026-02-01_235950.mp4", chunk(150, 5), lobby,
         "Lobby", "2026-02-01", "23:59:50", "00:00:20", 30},
        {"another camera of this workstation", fs::path("cam_" + std::to_string(entrance) + "_Main Entrance") /
                                                   "2026-02-01" / "Main Entrance_2026-02-01_101010.mp4",
         touched(chunk(50, 25)), entrance, "Main Entrance", "2026-02-01", "10:10:10", "10:10:12", 2},
        {"broken header: fallback length", fs::path(lobby_folder) / "2026-01-05" / "Lobby_2026-01-05_101010.mp4",
         [](const fs::path& p) { test::write_file(p, 2000); }, lobby, "Lobby", "2026-01-05", "10:10:10", "10:11:10",
         60},
    };
    // All files are made before the one scan, so the totals below can be compared with the number
    // of cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(archive() / c.relative);
    }
    const ArchiveScanReport report = scan_archive(db.db(), archive());
    EXPECT_EQ(report.files_found, int(cases.size()));
    EXPECT_EQ(report.indexed, int(cases.size()));
    EXPECT_EQ(report.failed, 0);

    const auto indexed = rows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows hold the absolute, normalized path, so the expected path is brought into the same
        // form before the two are compared as text.
        const fs::path expected = fs::absolute(archive() / c.relative).lexically_normal();
        const auto row = std::find_if(indexed.begin(), indexed.end(),
                                      [&](const RecordingEntry& r) { return r.file_path == expected.string(); });
        // Stops here when the file has no row, since the lines below dereference the iterator.
        ASSERT_NE(row, indexed.end());
        EXPECT_EQ(row->camera_id, c.camera_id);
        EXPECT_EQ(row->camera_name, c.camera_name);
        EXPECT_EQ(row->date, c.date);
        EXPECT_EQ(row->start_time, c.start);
        EXPECT_EQ(row->end_time, c.end);
        EXPECT_EQ(row->duration_seconds, c.duration);
        EXPECT_EQ(row->file_size, std::int64_t(fs::file_size(expected)));
    }

    // A second scan opens nothing again and changes nothing.
    const ArchiveScanReport again = scan_archive(db.db(), archive());
    EXPECT_EQ(again.rows_changed(), 0);
    const auto after = rows();
    ASSERT_EQ(after.size(), indexed.size());
    // Equal ids show that the rows were kept and not deleted and inserted again, which the row
    // count alone would not tell.
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].id, indexed[i].id);
}

TEST_F(ArchiveScanTest, AnArchiveFolderNamedInAnotherEncodingIsIndexedByItsBytesAndStillPlaysAndExports)
{
    // A share mounted under a Latin-1 name: "Archiv\xe9" is not UTF-8.
    const fs::path root = archive() / "Archiv\xe9";
    const std::int64_t lobby = add_camera("Lobby");
    const fs::path chunk =
        root / ("cam_" + std::to_string(lobby) + "_Lobby") / "2026-02-01" / "Lobby_2026-02-01_142530.mp4";
    test::write_numbered_chunk(chunk, 50, 25);

    const ArchiveScanReport report = scan_archive(db.db(), root);
    ASSERT_EQ(report.indexed, 1);
    const auto indexed = rows();
    ASSERT_EQ(indexed.size(), 1u);
    // The path is compared byte for byte. A conversion to UTF-8 and back would replace the stray
    // byte, and the row would then name a file that does not exist.
    EXPECT_EQ(indexed[0].file_path, fs::absolute(chunk).lexically_normal().string()) << "the bytes as they are";
    EXPECT_EQ(indexed[0].start_time, "14:25:30");

    // Opened with the path from the row and not with the one the test built, so this covers the
    // way from the database back to the file.
    ChunkFrameReader reader(indexed[0].file_path);
    ASSERT_TRUE(reader.is_open());
    // 50 frames at 25 fps last 2 seconds, so 1000 ms lies in the middle of the clip.
    EXPECT_FALSE(reader.frame_at(1000).empty());
    const fs::path exported = archive() / "exports\xe9" / "lobby.mp4";
    // The target folder carries the same non-UTF-8 byte, so the export has to handle it on the
    // writing side too.
    fs::create_directories(exported.parent_path());
    EXPECT_EQ(copy_with_times(indexed[0].file_path, exported), std::nullopt);
    EXPECT_EQ(fs::file_size(exported), fs::file_size(chunk));
}

TEST_F(ArchiveScanTest, LeavesTinyOpenAndIndexedFilesAlone)
{
    // The first camera of a new database; the cam_1 folders below rely on it having the id 1.
    add_camera("Lobby");
    const fs::path tiny = archive() / "cam_1_Lobby" / "2026-03-14" / "Lobby_2026-03-14_090000.mp4";
    const fs::path open = archive() / "cam_1_Lobby" / "2026-03-14" / "Lobby_2026-03-14_091000.mp4";
    const fs::path known = archive() / "cam_1_Lobby" / "2026-03-14" / "Lobby_2026-03-14_092000.mp4";
    const fs::path other = archive() / "notes" / "readme.txt";
    test::write_file(tiny, 1000);
    test::write_numbered_chunk(open, 25);
    test::write_numbered_chunk(known, 25);
    test::write_file(other, 5000);
    // The row gives the file a size of 1 and an end five minutes after the start. Neither comes
    // from the chunk on disk, so a scan that indexed the file again would change them.
    ASSERT_TRUE(db->add_recording(1, "Lobby", "2026-03-14", "09:20:00", "09:25:00", known.string(), 1, 300));

    ArchiveScanHooks hooks;
    // The open chunk is reported in the absolute, normalized form that the scan's own paths have
    // in these tests.
    hooks.open_chunks = [&] { return std::set<fs::path>{fs::absolute(open).lexically_normal()}; };
    const ArchiveScanReport report = scan_archive(db.db(), archive(), hooks);
    // The three .mp4 files are counted, the tiny one included; the text file is not.
    EXPECT_EQ(report.files_found, 3);
    EXPECT_EQ(report.indexed, 0);
    EXPECT_EQ(report.skipped_open, 1);
    const auto indexed = rows();
    ASSERT_EQ(indexed.size(), 1u);
    EXPECT_EQ(indexed[0].end_time, "09:25:00"); // the recorder's row is not redone
}

TEST_F(ArchiveScanTest, FilesThatAreNotThisWorkstationsChunksAreNamedOnceAndLeftAlone)
{
    const std::int64_t lobby = add_camera("Lobby");
    const fs::path own = fs::path("cam_" + std::to_string(lobby) + "_Lobby") / "2026-02-01";
    // Each file is a real, readable chunk, so only its place or its name can be the reason to
    // leave it alone.
    const auto chunk = [](const fs::path& p) { test::write_numbered_chunk(p, 25, 25); };
    // Each entry breaks one part of the expected layout. The Hall folder carries the id of an
    // existing camera but not its name, so a matching id is not enough. The day folder and the day
    // in the file name have to agree as well. CLIP.MP4 is included in the expected count, so the
    // extension is recognized in capitals too.
    const std::vector<fs::path> foreign{
        "CLIP.MP4",                                                          // the root
        fs::path("export") / "copy_of_lobby.mp4",                            // an exported clip
        fs::path("cam_999_Old") / "2026-02-01" / "Old_2026-02-01_101010.mp4", // another workstation's camera
        fs::path("cam_" + std::to_string(lobby) + "_Hall") / "2026-02-01" / "Hall_2026-02-01_101010.mp4",
        own / "Lobby_2026-02-02_101010.mp4", // the wrong day folder
        own / "holiday.mp4",
        fs::path("imports") / "2026-01-05" / "Lobby_2026-01-05_101010.mp4", // outside the camera folders
    };
    for (const fs::path& relative : foreign)
        chunk(archive() / relative);

    // One capture spans both scans, so a count of 1 below means that the second scan did not
    // repeat the message.
    testing::internal::CaptureStdout();
    const ArchiveScanReport report = scan_archive(db.db(), archive());
    const ArchiveScanReport again = scan_archive(db.db(), archive());
    // Ends the capture before the checks, so that their own failure messages reach the console.
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(report.indexed, 0);
    EXPECT_EQ(report.skipped_foreign, int(foreign.size()));
    EXPECT_EQ(again.indexed, 0);
    EXPECT_TRUE(rows().empty());
    for (const fs::path& relative : foreign) {
        const fs::path path = fs::absolute(archive() / relative).lexically_normal();
        EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(test::count_of(output, "Leaving " + path.string() + " alone"), 1) << output;
    }
}

TEST_F(ArchiveScanTest, SpecialFilesSymlinksAndEmptyFilesAreNeverOpenedOrIndexed)
{
    const std::int64_t lobby = add_camera("Lobby");
    const fs::path day = archive() / ("cam_" + std::to_string(lobby) + "_Lobby") / "2026-03-14";
    // mkfifo and create_symlink do not create missing parent folders.
    fs::create_directories(day);
    const fs::path fifo_in_root = archive() / "stream.mp4";
    const fs::path fifo_chunk = day / "Lobby_2026-03-14_080000.mp4"; // no writer: a read would block for good
    const fs::path empty = day / "Lobby_2026-03-14_081000.mp4";
    const fs::path loop = day / "Lobby_2026-03-14_082000.mp4";
    const fs::path outside = base.path() / "elsewhere" / "Lobby_2026-03-14_083000.mp4";
    const fs::path linked = day / "Lobby_2026-03-14_083000.mp4";
    ASSERT_EQ(::mkfifo(fifo_in_root.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifo_chunk.c_str(), 0600), 0);
    test::write_file(empty, 0);
    // The link's target is its own name, so resolving it fails with an error instead of reaching a
    // file.
    fs::create_symlink(loop.filename(), loop);
    // A real chunk outside the archive whose link has a fitting place and name. It would be
    // indexed if the scan followed links to files.
    test::write_numbered_chunk(outside, 25);
    fs::create_symlink(outside, linked);
    // Points back at the archive root. A walk that followed it would come to the same files again
    // under ever longer paths.
    fs::create_directory_symlink(archive(), day / "loop-folder");

    testing::internal::CaptureStdout();
    const ArchiveScanReport report = scan_archive(db.db(), archive());
    const ArchiveScanReport again = scan_archive(db.db(), archive());
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(report.indexed, 0);
    // Leaving these files alone is a decision, not an error, so they must not be counted as
    // failed.
    EXPECT_EQ(report.failed, 0);
    EXPECT_EQ(again.indexed, 0);
    EXPECT_TRUE(rows().empty());
    // absolute() and lexically_normal() work on the text of the path and do not resolve links, so
    // each link is expected under its own name and not under its target's.
    for (const fs::path& path : {fifo_in_root, fifo_chunk, empty, loop, linked})
        EXPECT_EQ(test::count_of(output, "Leaving " + fs::absolute(path).lexically_normal().string() + " alone"), 1)
            << output;
}

TEST_F(ArchiveScanTest, MovedArchiveIsRepointedNotIndexedTwice)
{
    add_camera("Lobby");
    const fs::path relative = fs::path("cam_1_Lobby") / "2026-02-01" / "Lobby_2026-02-01_142530.mp4";
    test::write_numbered_chunk(archive() / relative, 50);
    // The first scan creates the row that the move then leaves pointing at a missing file.
    ASSERT_EQ(scan_archive(db.db(), archive()).indexed, 1);
    const RecordingEntry before = rows().at(0);

    const fs::path moved = base.path() / "other-drive" / "archive";
    // rename() needs the parent of the target to exist. The whole tree moves at once, so nothing
    // is left at the old path.
    fs::create_directories(moved.parent_path());
    fs::rename(archive(), moved);
    const ArchiveScanReport report = scan_archive(db.db(), moved);
    // The place below the archive root is unchanged, and the file is counted as repointed instead
    // of as new.
    EXPECT_EQ(report.repointed, 1);
    EXPECT_EQ(report.indexed, 0);
    const auto after = rows();
    ASSERT_EQ(after.size(), 1u);
    // The same id and start time show that the old row was updated, so whatever refers to the
    // recording by id still finds it.
    EXPECT_EQ(after[0].id, before.id);
    EXPECT_EQ(after[0].file_path, fs::absolute(moved / relative).lexically_normal().string());
    EXPECT_EQ(after[0].start_time, before.start_time);
}

TEST_F(ArchiveScanTest, BadArchiveFoldersEndQuietlyAndKeepEveryRow)
{
    // The row's file does not exist. A scan that finds nothing must not take this as a reason to
    // delete the row.
    ASSERT_TRUE(db->add_recording(1, "Lobby", "2026-03-14", "09:00:00", "09:05:00", "/gone/Lobby.mp4", 10, 300));
    const fs::path a_file = base.path() / "archive-is-a-file";
    test::write_file(a_file, 10);
    // A plain file, a missing folder and an empty path: none can be walked, and each must give an
    // empty report instead of an exception.
    for (const fs::path& folder : {a_file, base.path() / "missing", fs::path()}) {
        SCOPED_TRACE(folder.string());
        const ArchiveScanReport report = scan_archive(db.db(), folder);
        EXPECT_EQ(report.files_found, 0);
        EXPECT_EQ(report.rows_changed(), 0);
    }
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ArchiveScanTest, AShareThatDisappearsMidScanIndexesNothingAndKeepsEveryRow)
{
    add_camera("Lobby");
    ASSERT_TRUE(db->add_recording(1, "Lobby", "2026-03-14", "09:00:00", "09:05:00", "/gone/Lobby.mp4", 10, 300));
    // A file system of its own in memory, which can be taken away while the test's other folders
    // stay.
    test::TmpfsMount share("size=8m");
    QV_REQUIRE_MOUNT(share);
    // The names run from 091000 to 091200. With 4000 bytes each file is well above the 2000 that
    // another test here sees indexed, so size is no reason to skip it.
    for (int i = 0; i < 3; ++i)
        test::write_file(share.path() / "cam_1_Lobby" / "2026-03-14" / ("Lobby_2026-03-14_09" + std::to_string(10 + i) + "00.mp4"),
                         4000);
    ArchiveScanHooks hooks;
    // The scan asks for the open chunks after it has listed the files and before it handles them,
    // which makes this hook the place to step in between.
    hooks.open_chunks = [&] {
        // Between the walk and the files: the share goes away under the scan.
        EXPECT_EQ(::umount2(share.path().c_str(), MNT_DETACH), 0);
        return std::set<fs::path>{};
    };
    const ArchiveScanReport report = scan_archive(db.db(), share.path(), hooks);
    // The three files were counted while the share was there. Each then fails when its turn comes,
    // and none gets a row with the fallback length, unlike a file that is present but broken.
    EXPECT_EQ(report.files_found, 3);
    EXPECT_EQ(report.failed, 3);
    EXPECT_EQ(report.indexed, 0);
    // The earlier row is still the only one, with its path unchanged: files that cannot be reached
    // do not cost any rows.
    const auto after = rows();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].file_path, "/gone/Lobby.mp4");
}

TEST_F(ArchiveScanTest, StopEndsTheScanBetweenFiles)
{
    for (int i = 0; i < 5; ++i)
        test::write_file(archive() / ("junk_" + std::to_string(i) + ".mp4"), 2000);
    // Starts as false so that the walk itself runs. The scan is given a pointer, so the flag has
    // to outlive the call.
    std::atomic<bool> stop{false};
    ArchiveScanHooks hooks;
    hooks.stop = &stop;
    hooks.open_chunks = [&] {
        stop = true; // asked after the walk: the files are not reached
        return std::set<fs::path>{};
    };
    const ArchiveScanReport report = scan_archive(db.db(), archive(), hooks);
    // The report says that the scan was cut short, which tells this result apart from a full scan
    // that found nothing to index.
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.indexed, 0);
    EXPECT_TRUE(rows().empty());
}

} // namespace
} // namespace qv
