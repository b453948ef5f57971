// The chunk lifecycle on real MP4 files: where chunks go, when they rotate,
// what the index row says, which chunks are thrown away, and what happens
// with bad frames, unusable folders and a disk that runs low.

#include "storage/chunk_writer.h"

#include "storage_fixture.h"

#include "storage/chunk_naming.h"
#include "support/stream_servers.h"

#include <atomic>

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::noise_frame;
using test::read_video;
using test::StorageTest;

// Drives a ChunkWriter frame by frame under a clock the test moves, then checks the MP4 files, the
// index rows and the messages printed. Time passes when a test advances the clock, so chunk names,
// rotation and durations come out exact. Settings, disk space and folders are changed between
// frames to see the same writer react, and a shared counter records how often it asks for the
// quota check. A chunk reaches the index when it is closed, by close(), by rotation or by low
// space, so the rows are read after that.
class ChunkWriterTest : public StorageTest {
protected:
    // Each call replaces the writer held by the fixture and destroys the earlier one, so a
    // reference from a previous call must not be used afterwards.
    ChunkWriter& writer(std::int64_t camera_id = 1, const std::string& name = "CAM 01 - Office Workstations")
    {
        RecorderOptions options;
        options.disk_status = disk;
        options.quota_check = [this] { ++quota_checks; };
        // A reserve of 8 MiB, looked at every fifth frame: small enough figures for the low-space
        // tests to reach within a few writes.
        options.min_free_bytes = 8 << 20;
        options.space_check_interval_frames = 5;
        writer_ = std::make_unique<ChunkWriter>(camera_id, name, config, db.db(), options);
        return *writer_;
    }

    // Writes n frames, one every step_ms of clock time, the first at the current time.
    void write_frames(ChunkWriter& w, int n, qint64 step_ms = 40, cv::Size size = {160, 120})
    {
        for (int i = 0; i < n; ++i) {
            // The clock moves between frames and not after the last one, so n frames span n - 1
            // steps: 10 frames at 800 ms take 7.2 s. A test that needs time after the last frame
            // advances the clock itself.
            if (i > 0)
                clock->advance_ms(step_ms);
            w.write(noise_frame(size, ++seed));
        }
    }

    std::vector<RecordingEntry> rows() { return db->get_recordings(); }

    std::shared_ptr<test::FakeDiskStatus> disk = std::make_shared<test::FakeDiskStatus>();
    std::atomic<int> quota_checks{0};
    std::unique_ptr<ChunkWriter> writer_;
    int seed = 0;
};

TEST_F(ChunkWriterTest, FinishedChunkIsFiledByCameraAndDayAndIndexed)
{
    ChunkWriter& w = writer();
    write_frames(w, 10, 800); // 7.2 s of clock time
    clock->advance_ms(900);   // closed 8.1 s after the start
    ASSERT_TRUE(w.close());

    const fs::path expected = recordings / "cam_1_CAM 01 - Office Workstations" / "2026-03-14" /
                              "CAM 01 - Office Workstations_2026-03-14_093000.mp4";
    ASSERT_TRUE(fs::exists(expected));
    const auto video = read_video(expected);
    EXPECT_TRUE(video.opened);
    EXPECT_EQ(video.frames, 10);
    EXPECT_EQ(video.size, cv::Size(160, 120));
    ASSERT_EQ(video.times_ms.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(video.times_ms[i], 800.0 * i, 1.0) << "frame " << i << " plays at its capture time";
    const auto media = test::ffprobe_duration_seconds(expected);
    ASSERT_TRUE(media);
    EXPECT_NEAR(*media, 8.1, 0.01) << "the last frame lasts until the close";

    const auto index = rows();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].camera_id, 1);
    EXPECT_EQ(index[0].camera_name, "CAM 01 - Office Workstations");
    EXPECT_EQ(index[0].date, "2026-03-14");
    EXPECT_EQ(index[0].start_time, "09:30:00");
    EXPECT_EQ(index[0].end_time, "09:30:08");
    EXPECT_EQ(index[0].duration_seconds, 8); // 8.1 s, truncated
    // The row holds an absolute path without "." or ".." parts, whatever form the configured
    // folder has.
    EXPECT_EQ(fs::path(index[0].file_path), fs::absolute(expected).lexically_normal());
    EXPECT_EQ(index[0].file_size, static_cast<std::int64_t>(fs::file_size(expected)));
    EXPECT_EQ(quota_checks, 1) << "the quota check runs after every indexed chunk";
}

TEST_F(ChunkWriterTest, RotatesAfterTheChunkLengthInForceAndDropsTheShortTail)
{
    // Set before the first frame, so the first chunk already has the 60 s length.
    set_and_reload("storage_chunk_seconds", "60");
    ChunkWriter& w = writer();
    const QDateTime start = clock->now();
    // Frames at 0, 12, 24, 36 and 48 s fill the first chunk. The one at 60 s closes it and becomes
    // the first of the next, so each full chunk holds five frames, just enough to be kept.
    for (int i = 0; i <= 10; ++i) { // a frame every 12 s: 60 s and 120 s open new chunks
        clock->set(start.addSecs(12 * i));
        w.write(noise_frame({160, 120}, i));
    }
    clock->advance_ms(500);
    w.close(); // the third chunk holds one frame: deleted

    const auto index = rows();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].start_time, "09:30:00");
    EXPECT_EQ(index[0].end_time, "09:31:00");
    EXPECT_EQ(index[0].duration_seconds, 60);
    EXPECT_EQ(index[1].start_time, "09:31:00");
    // A rotated chunk ends at the time of the frame that opens the next one, which leaves no gap
    // between the two rows.
    EXPECT_EQ(index[1].end_time, "09:32:00");
    EXPECT_EQ(read_video(index[0].file_path).frames, 5);
    EXPECT_EQ(read_video(index[1].file_path).frames, 5);
    EXPECT_EQ(test::files_below(recordings).size(), 2u);
}

TEST_F(ChunkWriterTest, ChunkCrossingMidnightIsFiledUnderItsStartDay)
{
    clock->set(test::local_time(2026, 3, 14, 23, 58, 0));
    ChunkWriter& w = writer(3, "Dock");
    // Eleven frames 30 s apart span 300 s, the chunk length in force here. Ten go into the first
    // chunk; the eleventh, at 00:03:00, starts the second under the new day.
    write_frames(w, 11, 30'000); // 23:58:00 .. 00:03:00, the last frame rotates
    clock->advance_ms(1000);
    w.write(noise_frame({160, 120}, 99));
    // Together with the rotating frame and the one a second later this makes seven frames, so the
    // second chunk is long enough to be kept.
    for (int i = 0; i < 5; ++i)
        w.write(noise_frame({160, 120}, 100 + i));
    w.close();

    // Start time alone would put 00:03:00 before 23:58:00; sorting by date first keeps the chunks
    // in the order they were recorded.
    const auto index = db->get_all_recordings_sorted_oldest(); // by date, then start time
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].date, "2026-03-14");
    EXPECT_EQ(index[0].start_time, "23:58:00");
    EXPECT_EQ(index[0].end_time, "00:03:00");
    EXPECT_EQ(index[0].duration_seconds, 300);
    EXPECT_EQ(fs::path(index[0].file_path).parent_path(), recordings / "cam_3_Dock" / "2026-03-14");
    EXPECT_EQ(index[1].date, "2026-03-15");
    EXPECT_EQ(fs::path(index[1].file_path), recordings / "cam_3_Dock" / "2026-03-15" / "Dock_2026-03-15_000300.mp4");
}

// Checks both edges: the size limit is exclusive, so 4096 bytes fail and 4097 pass, while the
// frame limit is inclusive, so five frames pass and four fail at any size.
TEST(ChunkKeepRule, NeedsMoreThan4096BytesAndAtLeastFiveFrames)
{
    EXPECT_FALSE(ChunkWriter::is_keepable(4096, 5));
    EXPECT_TRUE(ChunkWriter::is_keepable(4097, 5));
    EXPECT_FALSE(ChunkWriter::is_keepable(1 << 20, 4));
    EXPECT_FALSE(ChunkWriter::is_keepable(0, 0));
}

TEST_F(ChunkWriterTest, ShortOrTinyChunksLeaveNoFileAndNoRow)
{
    ChunkWriter& w = writer();
    write_frames(w, 4);
    EXPECT_FALSE(w.close()) << "four frames";

    // Moves to a new second so that the next chunk gets a start time and file name of its own.
    clock->advance_seconds(5);
    for (int i = 0; i < 8; ++i)
        w.write(cv::Mat(16, 16, CV_8UC3, cv::Scalar::all(90))); // a few hundred bytes in all
    EXPECT_FALSE(w.close()) << "eight frames, but at most 4096 bytes";

    EXPECT_TRUE(test::files_below(recordings).empty());
    EXPECT_TRUE(rows().empty());
    // The check follows an indexed chunk, and neither of these two was indexed.
    EXPECT_EQ(quota_checks, 0);

    clock->advance_seconds(5);
    write_frames(w, 5);
    EXPECT_TRUE(w.close()) << "five real frames are kept";
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ChunkWriterTest, RecordingDisabledWritesNothingUntilEnabledAgain)
{
    set_and_reload("storage_recording_enabled", "false");
    ChunkWriter& w = writer();
    write_frames(w, 10);
    EXPECT_FALSE(w.is_open());
    // Not even the camera folder is made: the setting is looked at before anything touches the
    // disk.
    EXPECT_FALSE(fs::exists(recordings / "cam_1_CAM 01 - Office Workstations"));

    set_and_reload("storage_recording_enabled", "true");
    write_frames(w, 5);
    EXPECT_TRUE(w.is_open());
    EXPECT_TRUE(w.close());
    // The ten frames offered while recording was off are not held back and added later.
    EXPECT_EQ(read_video(rows().at(0).file_path).frames, 5);
}

TEST_F(ChunkWriterTest, MissingShareFallsBackToTheLocalFolder)
{
    const fs::path share = base.path() / "share";
    set_and_reload("storage_mode", "nas");
    set_and_reload("storage_nas_path", share.string());
    ChunkWriter& w = writer();
    write_frames(w, 5);
    w.close();
    // The share appears while the same writer lives on. The folder is chosen again for each chunk,
    // so the next one goes to the share without a restart.
    fs::create_directories(share);
    clock->advance_seconds(10);
    write_frames(w, 5);
    w.close();

    const auto index = rows();
    ASSERT_EQ(index.size(), 2u);
    // rfind() with position 0 can match at the very start alone, so this tests that the path
    // begins with the folder.
    EXPECT_EQ(index[0].file_path.rfind(recordings.string(), 0), 0u) << index[0].file_path;
    EXPECT_EQ(index[1].file_path.rfind(share.string(), 0), 0u) << index[1].file_path;
}

TEST_F(ChunkWriterTest, FramesOfAnotherSizeOrLayoutAreFittedToTheFirstFrame)
{
    ChunkWriter& w = writer();
    // The first frame fixes the chunk at 320x240. Those after it are larger, of another shape,
    // single-channel and four-channel, and all six must end up in the same file.
    w.write(noise_frame({320, 240}, 1));
    w.write(noise_frame({640, 480}, 2));
    w.write(noise_frame({100, 300}, 3));
    cv::Mat grey(240, 320, CV_8UC1, cv::Scalar(128));
    w.write(grey);
    cv::Mat bgra(480, 640, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    w.write(bgra);
    w.write(noise_frame({320, 240}, 4));
    w.close();

    const auto video = read_video(rows().at(0).file_path);
    EXPECT_EQ(video.frames, 6);
    EXPECT_EQ(video.size, cv::Size(320, 240));
}

TEST_F(ChunkWriterTest, EmptyAndUnsupportedFramesAreSkippedWithOneMessage)
{
    ChunkWriter& w = writer();
    testing::internal::CaptureStdout();
    // An empty frame is refused without a word; the exact comparison below would fail if it
    // printed anything.
    EXPECT_FALSE(w.write(cv::Mat()));
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(w.write(cv::Mat(120, 160, CV_16UC3, cv::Scalar::all(1000))));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(w.is_open()) << "no chunk is opened for a frame that cannot be written";
    EXPECT_EQ(output, "[VideoRecorder] Ignored a frame of unsupported type CV_16UC3 for Cam 1\n");
}

TEST_F(ChunkWriterTest, UnusableRecordingsFolderIsReportedOnceAndNothingIsWritten)
{
    // A file under that name makes creating the directories below it fail, whatever rights the
    // test runs with.
    test::write_file(recordings, 10); // the recordings "folder" is a file
    ChunkWriter& w = writer();
    testing::internal::CaptureStdout();
    write_frames(w, 20);
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(w.is_open());
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(output.rfind("[VideoRecorder] Failed to create recording directory " + recordings.string(), 0), 0u)
        << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << "one line, not one per frame";
}

TEST_F(ChunkWriterTest, ReadOnlyRecordingsFolderIsReportedAndNothingIsWritten)
{
    // A read-only mount refuses writes even to root, whom permission bits would not stop.
    test::TmpfsMount read_only("size=1m,ro");
    QV_REQUIRE_MOUNT(read_only);
    set_and_reload("storage_local_dir", read_only.path().string());
    ChunkWriter& w = writer();
    testing::internal::CaptureStdout();
    write_frames(w, 10);
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(w.is_open());
    EXPECT_TRUE(rows().empty());
    EXPECT_NE(output.find("Failed to create recording directory " + read_only.path().string()), std::string::npos);
    EXPECT_NE(output.find("Read-only file system"), std::string::npos) << output;
}

TEST_F(ChunkWriterTest, NamesWithoutUsableCharactersOrWithPathPartsStayInsideTheRecordingsFolder)
{
    testing::internal::CaptureStdout();
    // The message comes from the constructor, so the output is captured around writer() and not
    // around the writes.
    ChunkWriter& symbols = writer(7, "###");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("has no letters or digits"), std::string::npos);
    write_frames(symbols, 5);
    // Closed before the next writer() call, which destroys this writer.
    symbols.close();
    ChunkWriter& traversal = writer(8, "../../outside");
    write_frames(traversal, 5);
    traversal.close();

    const auto index = rows();
    ASSERT_EQ(index.size(), 2u);
    // With no usable character left, "camera" stands in for the name in both folder and file, and
    // the id keeps the folder distinct. The row still carries the name as typed.
    EXPECT_EQ(fs::path(index[0].file_path),
              recordings / "cam_7_camera" / "2026-03-14" / "camera_2026-03-14_093000.mp4");
    EXPECT_EQ(index[0].camera_name, "###");
    // Dots and slashes are dropped, so "../../outside" becomes plain "outside" and cannot climb
    // out of the folder.
    EXPECT_EQ(fs::path(index[1].file_path).parent_path(), recordings / "cam_8_outside" / "2026-03-14");
}

TEST_F(ChunkWriterTest, ChunkStartingInTheSameSecondNeverOverwritesAFinishedOne)
{
    ChunkWriter& w = writer();
    // A step of 0 keeps all frames at 09:30:00, so the next chunk would need the very same file
    // name.
    write_frames(w, 6, 0);
    ASSERT_TRUE(w.close());
    const RecordingEntry first = rows().at(0);

    write_frames(w, 5, 0); // still 09:30:00
    // The writer opens nothing rather than reuse the name; these five frames are not recorded.
    EXPECT_FALSE(w.is_open());
    // The row's size was taken at the close, so an equal size on disk shows that the finished file
    // was not touched.
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(first.file_path)), first.file_size);
    EXPECT_EQ(read_video(first.file_path).frames, 6);

    clock->advance_seconds(1);
    write_frames(w, 5, 0);
    EXPECT_TRUE(w.close());
    const auto index = rows();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[1].start_time, "09:30:01");
}

TEST_F(ChunkWriterTest, LowSpaceBeforeAChunkRunsTheCleanUpAndOpensNothingUntilSpaceReturns)
{
    disk->set(100 * test::kGiB, 100 * test::kGiB - (4 << 20)); // 4 MiB free, reserve 8 MiB
    ChunkWriter& w = writer();
    testing::internal::CaptureStdout();
    write_frames(w, 12);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(w.is_open());
    EXPECT_TRUE(test::files_below(recordings).empty());
    EXPECT_GE(quota_checks, 1);
    // Twelve frames with a check every five leave room for three attempts at most, such as at
    // frames 1, 6 and 11.
    EXPECT_LE(quota_checks, 3) << "retried every few frames, not on every frame";
    EXPECT_NE(output.find("Low disk space at"), std::string::npos);
    EXPECT_NE(output.find("Cam 1 is not recording until space is freed"), std::string::npos);

    disk->set(100 * test::kGiB, 50 * test::kGiB);
    // Ten frames cover two check intervals, so a new attempt falls among them and finds the space
    // returned.
    write_frames(w, 10);
    EXPECT_TRUE(w.is_open());
}

TEST_F(ChunkWriterTest, SpaceRunningOutWhileWritingClosesASoundChunk)
{
    ChunkWriter& w = writer();
    // The check at the fifth frame still finds enough space; the disk shrinks to 2 MiB free, below
    // the reserve, before the next one.
    write_frames(w, 7);
    disk->set(100 * test::kGiB, 100 * test::kGiB - (2 << 20));
    testing::internal::CaptureStdout();
    write_frames(w, 3); // the 10th frame is a space check
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(w.is_open());
    const auto index = rows();
    ASSERT_EQ(index.size(), 1u);
    // The frame that triggers the check is written before the chunk is closed, so all ten are in
    // the file.
    EXPECT_EQ(read_video(index[0].file_path).frames, 10);
    EXPECT_GE(quota_checks, 1);
    EXPECT_NE(output.find("closed the chunk of Cam 1 and ran the storage clean-up"), std::string::npos) << output;
}

TEST(FileSystemDiskStatus, MissingFolderIsAnErrorNotEndlessSpace)
{
    std::string error;
    // Callers have to be able to tell a failed query from a full or an empty disk, so it gives no
    // figures at all, and a reason.
    const auto space = FileSystemDiskStatus().query("/nonexistent/qv/recordings", &error);
    EXPECT_FALSE(space.has_value());
    EXPECT_FALSE(error.empty());

    test::TempDir dir;
    const auto real = FileSystemDiskStatus().query(dir.path(), &error);
    ASSERT_TRUE(real.has_value());
    EXPECT_GT(real->total_bytes, 0u);
    // Free and used are each compared with the total and not added up, as a file system may hold
    // back blocks that count as neither.
    EXPECT_LE(real->free_bytes, real->total_bytes);
    EXPECT_LE(real->used_bytes, real->total_bytes);
}

} // namespace
} // namespace qv
