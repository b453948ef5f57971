// The recorder thread: hand-over through the bounded queue, stop and restart,
// and what reaches the file when the queue is full or the worker keeps
// drawing on its frame.

#include "storage/video_recorder.h"

#include "storage_fixture.h"

#include <thread>

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::read_video;
using test::StorageTest;

// Drives a NonBlockingVideoRecorder from the test thread while its own thread writes, then reads
// the index rows and the video files to see what arrived. Frames pass from submit_frame through
// the bounded queue to the recorder thread, and stop() lets that thread drain the queue and close
// the chunk. As the two threads run freely, tests wait for written_frames or for a row before they
// depend on progress. Where a full queue or a late stop is needed, a gated disk status holds the
// recorder thread until the test opens the gate.
class RecorderTest : public StorageTest {
protected:
    // Without a disk argument the recorder gets a fake one, so the machine's real free space does
    // not influence the test. Passing a GatedDiskStatus stalls the thread instead.
    std::unique_ptr<NonBlockingVideoRecorder> make(std::shared_ptr<const DiskStatusSource> disk = nullptr,
                                                   std::int64_t camera_id = 4, const std::string& name = "Lobby")
    {
        RecorderOptions options;
        options.disk_status = disk ? std::move(disk) : std::make_shared<test::FakeDiskStatus>();
        return std::make_unique<NonBlockingVideoRecorder>(camera_id, name, config, db.db(), options);
    }

    // The seed carries on from call to call, so later batches do not repeat earlier pictures.
    void submit_noise(NonBlockingVideoRecorder& recorder, int n)
    {
        for (int i = 0; i < n; ++i)
            recorder.submit_frame(test::noise_frame({160, 120}, ++seed));
    }

    std::vector<RecordingEntry> rows() { return db->get_recordings(); }
    int seed = 0;
};

TEST_F(RecorderTest, StopWritesEveryQueuedFrameClosesAndIndexesTheChunk)
{
    auto recorder = make();
    recorder->start(25.0, {160, 120});
    submit_noise(*recorder, 1);
    // The chunk must be open before the clock moves. Otherwise the thread could open it after the
    // 3 s step and the row would show a shorter duration.
    ASSERT_TRUE(test::wait_until([&] { return recorder->written_frames() == 1; })) << "chunk open at 09:30:00";
    submit_noise(*recorder, 19);
    clock->advance_seconds(3);
    recorder->stop();

    EXPECT_FALSE(recorder->is_running());
    const auto index = rows();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].camera_name, "Lobby");
    EXPECT_EQ(index[0].duration_seconds, 3);
    EXPECT_EQ(read_video(index[0].file_path).frames, 20);
    EXPECT_EQ(recorder->written_frames(), 20u);
    EXPECT_EQ(recorder->dropped_frames(), 0u);
}

TEST_F(RecorderTest, SameRecorderRecordsAgainAfterAStop)
{
    auto recorder = make();
    for (int run = 0; run < 3; ++run) {
        recorder->start(25.0, {160, 120});
        submit_noise(*recorder, 8);
        clock->advance_seconds(2);
        recorder->stop();
        // Chunk names carry the time to the second, so moving the clock gives the next run a name
        // of its own.
        clock->advance_seconds(10);
    }
    const auto index = rows();
    ASSERT_EQ(index.size(), 3u);
    for (const auto& row : index)
        EXPECT_EQ(read_video(row.file_path).frames, 8) << row.file_path;
}

TEST_F(RecorderTest, DestroyingARunningRecorderLeavesAReadableIndexedChunk)
{
    {
        // There is no stop() here: leaving the scope destroys the recorder with frames possibly
        // still queued, and the destructor has to finish the chunk.
        auto recorder = make();
        recorder->start(25.0, {160, 120});
        submit_noise(*recorder, 12);
    }
    const auto index = rows();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(read_video(index[0].file_path).frames, 12);
}

TEST_F(RecorderTest, QueueIsBoundedInBytesAndDropsWithOneLinePerEpisode)
{
    set_and_reload("storage_recorder_queue_mb", "16");
    const cv::Size size{640, 480};
    const std::size_t frame_bytes = std::size_t(size.area()) * 3;
    // One frame takes 640 * 480 * 3 = 921600 bytes, and 16 MiB hold 18 whole ones. The limit is on
    // bytes, so smaller frames would allow a longer queue.
    const std::size_t fitting = (std::size_t{16} << 20) / frame_bytes; // 18
    auto gate = std::make_shared<test::Gate>();
    auto recorder = make(std::make_shared<test::GatedDiskStatus>(gate));
    recorder->start(25.0, size);

    // Frame i has grey level 40 + i, so the file shows which frames were kept.
    recorder->submit_frame(test::solid_frame(40, size));
    // Frame 0 must have left the queue first, or it would take one of the 18 places and shift the
    // counts below.
    ASSERT_TRUE(gate->wait_entered()) << "the thread holds frame 0 and waits on the stalled disk";
    testing::internal::CaptureStdout();
    for (int i = 1; i <= 40; ++i) {
        recorder->submit_frame(test::solid_frame(40 + i, size));
        EXPECT_LE(recorder->queued_bytes(), std::size_t{16} << 20);
    }
    // More than a minute passes inside the same stall, so a message repeated by time would show up
    // as a second line.
    clock->advance_seconds(61);
    recorder->submit_frame(test::solid_frame(250, size));
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(recorder->queued_frames(), fitting);
    EXPECT_EQ(recorder->queued_bytes(), fitting * frame_bytes);
    // 41 frames follow frame 0: 18 are queued and 23 dropped.
    EXPECT_EQ(recorder->dropped_frames(), 41 - fitting);
    EXPECT_EQ(output, "[VideoRecorder] Frame queue of Cam 4 is full (16 MiB): dropping frames until the disk "
                      "catches up (1 dropped so far)\n")
        << "one line for the whole stall";

    // The gate opens before the stop, because a stop with the thread still held would give up
    // after its time limit.
    gate->open();
    recorder->stop();
    EXPECT_EQ(recorder->queued_bytes(), 0u);
    const auto video = read_video(rows().at(0).file_path);
    // The held frame plus 18 queued ones make 19, with grey levels 40 to 58. Had old frames been
    // dropped for new ones, the last level would be 250. The tolerance of 3 allows for lossy
    // coding.
    ASSERT_EQ(video.frames, int(fitting) + 1);
    EXPECT_NEAR(video.mean_levels.front(), 40, 3);
    EXPECT_NEAR(video.mean_levels.back(), 40 + fitting, 3) << "the newest frames were the ones dropped";
}

TEST_F(RecorderTest, QueuedFramesAreCopiesSoLaterOverlaysDoNotReachTheFile)
{
    auto gate = std::make_shared<test::Gate>();
    auto recorder = make(std::make_shared<test::GatedDiskStatus>(gate));
    recorder->start(25.0, {160, 120});
    cv::Mat frame = test::solid_frame(60);
    for (int i = 0; i < 6; ++i)
        recorder->submit_frame(frame);
    // The thread is held now, so frames are still waiting when the buffer is repainted. Assigning
    // a cv::Mat shares its pixels, so without a deep copy those frames would come out at level
    // 220.
    ASSERT_TRUE(gate->wait_entered());
    frame.setTo(cv::Scalar::all(220)); // the worker draws on its own buffer
    gate->open();
    recorder->stop();

    const auto video = read_video(rows().at(0).file_path);
    ASSERT_EQ(video.frames, 6);
    for (double level : video.mean_levels)
        EXPECT_NEAR(level, 60, 3);
}

TEST_F(RecorderTest, RateIsClampedToFiveToSixty)
{
    auto recorder = make();
    recorder->start(2.0, {160, 120});
    EXPECT_DOUBLE_EQ(recorder->fps(), 5.0);
    submit_noise(*recorder, 5);
    recorder->stop();
    EXPECT_EQ(read_video(rows().at(0).file_path).frames, 5);

    // NaN needs its own fallback, 25, because comparisons with it are false and a plain clamp
    // could let it through.
    for (const auto& [asked, expected] : std::vector<std::pair<double, double>>{
             {120.0, 60.0}, {30.0, 30.0}, {std::numeric_limits<double>::quiet_NaN(), 25.0}}) {
        recorder->start(asked, {160, 120});
        EXPECT_DOUBLE_EQ(recorder->fps(), expected) << asked;
        recorder->stop();
    }
}

TEST_F(RecorderTest, StartWhileRunningChangesNothing)
{
    auto recorder = make();
    recorder->start(10.0, {320, 240});
    // Rate and size stay those of the first start, as the open chunk was set up for them.
    recorder->start(30.0, {640, 480});
    EXPECT_DOUBLE_EQ(recorder->fps(), 10.0);
    EXPECT_EQ(recorder->frame_size(), cv::Size(320, 240));
    recorder->stop();
    recorder->stop(); // a second stop is harmless
}

TEST_F(RecorderTest, NothingIsQueuedWhenIdleOrWhileRecordingIsOff)
{
    auto recorder = make();
    submit_noise(*recorder, 5);
    EXPECT_EQ(recorder->queued_frames(), 0u) << "not started";

    // Switched off before the start, so frames are refused on submission and no file is created,
    // although the recorder was started.
    set_and_reload("storage_recording_enabled", "false");
    recorder->start(25.0, {160, 120});
    submit_noise(*recorder, 5);
    EXPECT_EQ(recorder->queued_frames(), 0u);
    recorder->stop();
    EXPECT_EQ(recorder->written_frames(), 0u);
    EXPECT_TRUE(test::files_below(recordings).empty());
}

TEST_F(RecorderTest, TurningRecordingOffClosesTheOpenChunkWithoutWaitingForAStop)
{
    auto recorder = make();
    recorder->start(25.0, {160, 120});
    submit_noise(*recorder, 10);
    // With all ten frames written, the frame count no longer depends on how queued frames are
    // treated when the flag changes.
    ASSERT_TRUE(test::wait_until([&] { return recorder->written_frames() == 10; }));
    set_and_reload("storage_recording_enabled", "false");

    // No further frame and no stop follows the change, so the recorder thread must notice it by
    // itself.
    ASSERT_TRUE(test::wait_until([&] { return rows().size() == 1; }));
    EXPECT_EQ(read_video(rows().at(0).file_path).frames, 10) << "readable while the recorder still runs";
    EXPECT_TRUE(recorder->is_running());
    recorder->stop();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(RecorderTest, EmptyFramesAreIgnoredWithAMessage)
{
    auto recorder = make();
    recorder->start(25.0, {160, 120});
    testing::internal::CaptureStdout();
    recorder->submit_frame(cv::Mat());
    recorder->submit_frame(cv::Mat());
    const std::string output = testing::internal::GetCapturedStdout();
    // Two empty frames give one line, so a camera that keeps sending them does not flood the
    // output.
    EXPECT_EQ(output, "[VideoRecorder] Ignored an empty frame for Cam 4\n");
    EXPECT_EQ(recorder->queued_frames(), 0u);
    recorder->stop();
}

TEST_F(RecorderTest, StopThatTimesOutLeavesTheChunkToFinishAndAStartWaitsForIt)
{
    auto gate = std::make_shared<test::Gate>();
    auto recorder = make(std::make_shared<test::GatedDiskStatus>(gate));
    recorder->start(25.0, {160, 120});
    submit_noise(*recorder, 6);
    ASSERT_TRUE(gate->wait_entered());

    testing::internal::CaptureStdout();
    recorder->stop(); // the thread is held on the disk: the stop gives up after 2.0 s
    const std::string output = testing::internal::GetCapturedStdout();
    // The recorder counts as stopped although its thread is still alive and holds the six frames.
    EXPECT_FALSE(recorder->is_running());
    EXPECT_EQ(output, "[VideoRecorder] Recorder thread of Cam 4 did not stop within 2.0 s; it closes its chunk "
                      "in the background\n");

    // The next start blocks this thread until the old one ends, so another thread has to open the
    // gate. Opening it after the start would never be reached.
    std::thread release([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate->open();
    });
    clock->advance_seconds(2);
    recorder->start(25.0, {160, 120}); // joins the old thread first
    release.join();
    ASSERT_EQ(rows().size(), 1u) << "the first run's chunk was closed before the new run began";
    EXPECT_EQ(read_video(rows().at(0).file_path).frames, 6);
    submit_noise(*recorder, 5);
    recorder->stop();
    // One chunk for each run: the late end of the first neither lost its frames nor mixed them
    // into the second.
    EXPECT_EQ(rows().size(), 2u);
}

} // namespace
} // namespace qv
