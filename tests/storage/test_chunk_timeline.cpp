// What a chunk plays: every frame at its capture time (so media time equals
// wall-clock time however irregular the frames), a file that still plays
// after the writer died mid-chunk, and the writer's answer to a disk that
// fills, a folder that vanishes and capture times that jump.

#include "storage/chunk_probe.h"
#include "storage/chunk_writer.h"
#include "storage/fragmented_mp4_writer.h"

#include "storage_fixture.h"
#include "support/stream_servers.h"

#include <gmock/gmock.h>

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::noise_frame;
using test::read_video;
using test::StorageTest;
using ::testing::HasSubstr;

class ChunkTimelineTest : public StorageTest {
protected:
    ChunkWriter& writer(std::uint64_t min_free_bytes = 0)
    {
        RecorderOptions options;
        options.disk_status = std::make_shared<test::FakeDiskStatus>();
        options.quota_check = [this] { ++quota_checks; };
        options.min_free_bytes = min_free_bytes;
        writer_ = std::make_unique<ChunkWriter>(1, "Lobby", config, db.db(), options);
        return *writer_;
    }

    // Writes one frame captured `offset_ms` after 09:30:00.
    bool write_at(ChunkWriter& w, qint64 offset_ms, cv::Size size = {160, 120})
    {
        return w.write(noise_frame(size, ++seed), start.addMSecs(offset_ms));
    }

    std::vector<RecordingEntry> rows() { return db->get_recordings(); }

    const QDateTime start = test::local_time(2026, 3, 14, 9, 30, 0);
    std::unique_ptr<ChunkWriter> writer_;
    int quota_checks = 0;
    int seed = 0;
};

// The issue of a loaded machine: frames arrive far slower (and less evenly)
// than the camera's rate. The chunk's media time must still be its wall time.
TEST_F(ChunkTimelineTest, MediaTimeIsWallTimeWhateverTheFrameSpacing)
{
    struct Case {
        const char* name;
        std::vector<qint64> offsets_ms;
        qint64 close_ms;
    };
    const std::vector<Case> cases{
        {"steady 25 fps", [] { std::vector<qint64> t; for (int i = 0; i < 100; ++i) t.push_back(40 * i); return t; }(),
         4000},
        {"analysis-bound 3 fps, uneven", {0, 310, 650, 980, 1390, 1700, 2020, 2400, 2710, 3050}, 3400},
        {"one frame a minute", {0, 60'000, 120'000, 180'000, 240'000}, 299'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkWriter& w = writer();
        for (qint64 offset : c.offsets_ms)
            ASSERT_TRUE(write_at(w, offset));
        clock->set(start.addMSecs(c.close_ms));
        ASSERT_TRUE(w.close());

        const auto index = rows();
        ASSERT_EQ(index.size(), 1u);
        const auto video = read_video(index[0].file_path);
        ASSERT_EQ(video.times_ms.size(), c.offsets_ms.size());
        for (std::size_t i = 0; i < c.offsets_ms.size(); ++i)
            EXPECT_NEAR(video.times_ms[i], c.offsets_ms[i], 1.0) << "frame " << i;
        const auto media = test::ffprobe_duration_seconds(index[0].file_path);
        ASSERT_TRUE(media);
        EXPECT_NEAR(*media, c.close_ms / 1000.0, 0.01);
        EXPECT_EQ(index[0].duration_seconds, c.close_ms / 1000);
        db->delete_recording(index[0].file_path);
        fs::remove(index[0].file_path); // the next case starts in the same second
        clock->set(start);
    }
}

TEST_F(ChunkTimelineTest, RepeatedOrSlightlyEarlierCaptureTimesFollowTheLastFrame)
{
    ChunkWriter& w = writer();
    for (qint64 offset : {0, 40, 40, 30, 120, 160, 900})
        ASSERT_TRUE(write_at(w, offset));
    clock->set(start.addSecs(1));
    ASSERT_TRUE(w.close());
    const auto times = read_video(rows().at(0).file_path).times_ms;
    ASSERT_EQ(times.size(), 7u);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i], times[i - 1]) << "frame " << i;
    EXPECT_NEAR(times[4], 120.0, 1.0) << "later frames keep their own times";
}

TEST_F(ChunkTimelineTest, ClockSetBackStartsANewChunkAtTheNewTime)
{
    ChunkWriter& w = writer();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(write_at(w, 3'600'000 + 100 * i)); // 10:30:00.0 .. 10:30:00.9
    testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(write_at(w, 100 * i)); // the clock went back to 09:30:00
    const std::string output = testing::internal::GetCapturedStdout();
    clock->set(start.addSecs(2));
    ASSERT_TRUE(w.close());

    EXPECT_THAT(output, HasSubstr("went back"));
    const auto index = db->get_all_recordings_sorted_oldest();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].start_time, "09:30:00");
    EXPECT_EQ(index[1].start_time, "10:30:00");
    EXPECT_EQ(index[1].end_time, "10:30:00");
    for (const auto& row : index) {
        const auto times = read_video(row.file_path).times_ms;
        ASSERT_EQ(times.size(), 10u);
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    }
}

TEST_F(ChunkTimelineTest, FramesOfChangingOrOddSizeAreScaledToAnEvenChunkSize)
{
    ChunkWriter& w = writer();
    ASSERT_TRUE(write_at(w, 0, {161, 121}));
    ASSERT_TRUE(write_at(w, 40, {640, 480}));
    ASSERT_TRUE(write_at(w, 80, {1, 1}));
    ASSERT_TRUE(write_at(w, 120, {160, 120}));
    ASSERT_TRUE(write_at(w, 160, {161, 121}));
    clock->set(start.addSecs(1));
    ASSERT_TRUE(w.close());
    const auto video = read_video(rows().at(0).file_path);
    EXPECT_EQ(video.frames, 5);
    EXPECT_EQ(video.size, cv::Size(160, 120));
}

// What is on disk while a chunk is being written is what a kill or a power
// cut leaves: it must play up to about a second before that moment.
TEST_F(ChunkTimelineTest, OpenChunkPlaysUpToItsLastSecondAsItLiesOnDisk)
{
    ChunkWriter& w = writer();
    for (int i = 0; i < 125; ++i) // 5 s at 25 fps
        ASSERT_TRUE(write_at(w, 40 * i));
    const fs::path copy = base.path() / "as_left_by_a_crash.mp4";
    fs::copy_file(w.current_path(), copy);

    const auto video = read_video(copy);
    ASSERT_TRUE(video.opened);
    ASSERT_FALSE(video.times_ms.empty());
    EXPECT_GE(video.times_ms.back(), 4960.0 - 2000.0) << "at most 2 s lost";
    const auto media = measure_chunk(copy);
    ASSERT_TRUE(media);
    // The measure leaves out a packet that touches the end of the file: it may be cut.
    EXPECT_GE(media->frames, video.frames - 1);
    EXPECT_LE(media->frames, video.frames);
    EXPECT_NEAR(media->duration_ms, video.times_ms.back() + 40, 81);
}

TEST_F(ChunkTimelineTest, FolderDeletedWhileRecordingLeavesNoRowAndRecordingResumes)
{
    ChunkWriter& w = writer();
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(write_at(w, 40 * i));
    fs::remove_all(recordings);
    testing::internal::CaptureStdout();
    for (int i = 30; i < 200 && w.is_open(); ++i)
        write_at(w, 40 * i);
    const std::string output = testing::internal::GetCapturedStdout();
    // The open file lives on unlinked, so the writes succeed; at its close
    // there is no file left to index. The next chunk recreates the folders.
    clock->set(start.addSecs(20));
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(rows().empty()) << "no row for a file that is gone";
    for (int i = 0; i < 60; ++i)
        write_at(w, 20'000 + 40 * i);
    clock->set(start.addSecs(23));
    EXPECT_TRUE(w.close()) << output;
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_TRUE(fs::exists(rows().back().file_path));
}

TEST(FragmentedMp4Writer, RefusesTimesThatDoNotGrowAndSizesItCannotEncode)
{
    test::TempDir dir;
    EXPECT_THROW(FragmentedMp4Writer(dir / "odd.mp4", {161, 120}, 25), std::invalid_argument);
    EXPECT_THROW(FragmentedMp4Writer(dir / "missing/folder/x.mp4", {160, 120}, 25), std::runtime_error);
    FragmentedMp4Writer writer(dir / "ok.mp4", {160, 120}, 25);
    writer.write(noise_frame({160, 120}, 1), 0);
    EXPECT_THROW(writer.write(noise_frame({160, 120}, 2), 0), std::invalid_argument);
    EXPECT_THROW(writer.write(noise_frame({320, 240}, 3), 40), std::invalid_argument);
    writer.finish(1000);
    EXPECT_NEAR(*test::ffprobe_duration_seconds(dir / "ok.mp4"), 1.0, 0.01);
}

// A small real file system that fills up: the writer hears of it at the
// first failed write, keeps the part that reached the disk and goes on.
TEST_F(ChunkTimelineTest, FullFileSystemIsNoticedAtOnceAndTheChunkStaysReadable)
{
    test::TmpfsMount mount("size=3m");
    QV_REQUIRE_MOUNT(mount);
    set_and_reload("storage_local_dir", mount.path().string());
    ChunkWriter& w = writer();
    testing::internal::CaptureStdout();
    int written = 0;
    for (int i = 0; i < 400 && (written == i); ++i)
        written += write_at(w, 40 * i, {320, 240}) ? 1 : 0;
    const std::string output = testing::internal::GetCapturedStdout();

    ASSERT_LT(written, 400) << "3 MiB cannot hold 400 noisy frames";
    EXPECT_FALSE(w.is_open());
    EXPECT_THAT(output, HasSubstr("Error writing frame for Cam 1"));
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_GE(quota_checks, 1);
    const auto index = rows();
    ASSERT_EQ(index.size(), 1u);
    const auto video = read_video(index[0].file_path);
    EXPECT_GE(video.frames, 5);
    EXPECT_GE(video.frames, written - 30) << "at most about a second of frames is lost";
    // Whole seconds, without a last packet that the full disk may have cut.
    EXPECT_LE(index[0].duration_seconds, video.frames * 0.04);
    EXPECT_GE(index[0].duration_seconds, video.frames * 0.04 - 1.1);

    testing::internal::CaptureStdout();
    for (int i = 0; i < 100; ++i)
        write_at(w, 60'000 + 40 * i, {320, 240}); // the disk is still full: no crash, no flood
    const std::string later = testing::internal::GetCapturedStdout();
    EXPECT_LE(std::count(later.begin(), later.end(), '\n'), 1) << later;
}

} // namespace
} // namespace qv
