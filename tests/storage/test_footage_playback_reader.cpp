// Reading recorded frames back: the frame a file shows at an offset of its
// own media clock, nothing past its end, and the loader thread that keeps
// its reader open while the position stays in one file.

#include "storage/chunk_frame_reader.h"
#include "storage/playback_frame_loader.h"

#include "storage_fixture.h"
#include "support/event_loop.h"
#include "support/stream_servers.h"
#include "support/recorded_clips.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Reads back test clips whose frames carry their own number, so each check can name the exact
// frame expected at an offset. ChunkFrameReader is called directly and answers with an empty image
// when there is nothing to show. PlaybackFrameLoader takes requests, hands out a number for each
// and answers later through frame_loaded, so its tests process events until that number arrives.
TEST(ChunkFrameReaderTest, ShowsTheFrameOnScreenAtEachOffset)
{
    test::TempDir dir;
    const fs::path chunk = dir / "chunk.mp4";
    const fs::path plain = dir / "opencv.mp4";
    // 100 frames at 25 per second last 40 ms each and 4000 ms together. The second clip is written
    // by OpenCV, and both must give the same frames.
    test::write_numbered_chunk(chunk, 100, 25.0);
    test::write_numbered_opencv_clip(plain, 100, 25.0);

    struct Case {
        std::int64_t offset_ms;
        int frame; // -1: nothing shown
    };
    // The frame is the offset divided by 40, rounded down: 39 gives 0, 40 gives 1 and 1990 gives
    // 49. 3999 is the last offset with a picture. 500 comes after two offsets past the end on
    // purpose: the same reader must still be able to go back.
    const std::vector<Case> cases{{0, 0},       {39, 0},     {40, 1},      {1990, 49}, {2000, 50},
                                  {3000, 75},   {3999, 99},  {4000, -1},   {60'000, -1}, {500, 12},
                                  {-5, -1}};
    for (const fs::path& file : {chunk, plain}) {
        SCOPED_TRACE(file.filename().string());
        ChunkFrameReader reader(file);
        ASSERT_TRUE(reader.is_open());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.offset_ms);
            const cv::Mat frame = reader.frame_at(c.offset_ms);
            if (c.frame < 0) {
                EXPECT_TRUE(frame.empty());
            } else {
                ASSERT_FALSE(frame.empty());
                EXPECT_EQ(frame.size(), test::kClipSize);
                EXPECT_EQ(test::frame_number_of(frame), c.frame);
            }
        }
    }
}

TEST(ChunkFrameReaderTest, UnreadableFilesShowNothing)
{
    test::TempDir dir;
    test::write_file(dir / "broken.mp4", 4000);
    // One file exists but cannot be opened as a clip, the other does not exist. In both cases
    // asking for a frame must give an empty image and not fail.
    for (const fs::path& file : {dir / "broken.mp4", dir / "missing.mp4"}) {
        ChunkFrameReader reader(file);
        EXPECT_FALSE(reader.is_open());
        EXPECT_TRUE(reader.frame_at(0).empty());
    }
}

class PlaybackFrameLoaderTest : public ::testing::Test {
protected:
    PlaybackFrameLoaderTest()
    {
        test::ensure_core_application();
        // With the loader as context object the lambda runs in the thread the loader lives in,
        // while events are processed, so the map needs no lock.
        QObject::connect(&loader, &PlaybackFrameLoader::frame_loaded, &loader,
                         [this](quint64 number, const cv::Mat& frame) { loaded[number] = frame; });
    }

    // The frame the loader answers for one request.
    cv::Mat load(const fs::path& path, std::int64_t offset_ms)
    {
        const quint64 number = loader.request(path, offset_ms);
        // Looks for the number and not for a picture, because an empty image is a valid answer
        // too.
        EXPECT_TRUE(test::process_events_until([&] { return loaded.count(number) > 0; }))
            << "no answer to request " << number;
        return loaded[number];
    }

    test::TempDir dir;
    PlaybackFrameLoader loader;
    std::map<quint64, cv::Mat> loaded;
};

TEST_F(PlaybackFrameLoaderTest, KeepsTheReaderWhileTheFileStaysTheSame)
{
    const fs::path first = dir / "first.mp4";
    const fs::path second = dir / "second.mp4";
    test::write_numbered_chunk(first, 75);
    test::write_numbered_chunk(second, 75);

    EXPECT_EQ(test::frame_number_of(load(first, 0)), 0);
    EXPECT_EQ(test::frame_number_of(load(first, 2000)), 50);
    // Jumps back within the same file, which must not open it again.
    EXPECT_EQ(test::frame_number_of(load(first, 1000)), 25);
    EXPECT_EQ(loader.files_opened(), 1);
    EXPECT_EQ(test::frame_number_of(load(second, 1000)), 25);
    EXPECT_EQ(loader.files_opened(), 2);
    EXPECT_TRUE(load(second, 9000).empty()); // past the end of its media
    EXPECT_TRUE(load(dir / "missing.mp4", 0).empty());
    // The offset past the end of second.mp4 reused its reader, so the third opening is the attempt
    // on the missing file.
    EXPECT_EQ(loader.files_opened(), 3);
}

TEST_F(PlaybackFrameLoaderTest, OnlyTheNewestWaitingRequestIsAnswered)
{
    const fs::path chunk = dir / "chunk.mp4";
    test::write_numbered_chunk(chunk, 75);
    std::vector<quint64> numbers;
    // The requests follow each other without waiting for answers, so a newer one may replace one
    // that still waits. Which of them get answered depends on timing.
    for (int second = 0; second < 3; ++second)
        numbers.push_back(loader.request(chunk, second * 1000));
    // The newest request must be answered: 2400 ms at 40 ms a frame is frame 60.
    EXPECT_EQ(test::frame_number_of(load(chunk, 2400)), 60);
    // Whatever was answered of the earlier ones is right; some were dropped.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (loaded.count(numbers[i])) {
            // The requests were one second apart, so number i must show frame 25 times i, never
            // the picture of another request.
            EXPECT_EQ(test::frame_number_of(loaded[numbers[i]]), int(i) * 25);
        }
}

TEST_F(PlaybackFrameLoaderTest, AFileIndexedOnAnotherDriveIsLookedForBelowTheArchive)
{
    // The page hands over the indexed path; the loader looks for the file on its own thread.
    const fs::path archive = dir / "archive";
    const fs::path moved = archive / "cam_1_Lobby" / "2026-03-14" / "Lobby_2026-03-14_080000.mp4";
    test::write_numbered_chunk(moved, 75);
    const fs::path indexed = dir / "old-drive" / "cam_1_Lobby" / "2026-03-14" / moved.filename();
    // Calls the loader directly because load() passes no archive folder.
    const quint64 number = loader.request(indexed, 2000, archive);
    ASSERT_TRUE(test::process_events_until([&] { return loaded.count(number) > 0; }));
    EXPECT_EQ(test::frame_number_of(loaded[number]), 50);
    EXPECT_TRUE(load(indexed, 2000).empty()) << "without the archive folder the indexed path alone counts";
}

TEST(PlaybackFrameLoaderLifetime, DestroyedWhileDecodingStopsInTime)
{
    test::ensure_core_application();
    test::TempDir dir;
    test::write_numbered_chunk(dir / "chunk.mp4", 75);
    QElapsedTimer timer;
    timer.start();
    {
        // The loader goes out of scope right after the request, with no events processed in
        // between. Its destructor must end the work without waiting for someone to receive the
        // answer, and the limit of ten seconds catches one that hangs.
        PlaybackFrameLoader loader;
        loader.request(dir / "chunk.mp4", 2000);
    }
    EXPECT_LT(timer.elapsed(), 10'000);
}

} // namespace
} // namespace qv
