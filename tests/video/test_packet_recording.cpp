// A network camera's own packets recorded without re-encoding: real clips
// made with ffmpeg are read by the network reader (a file is a URL FFmpeg
// reads too), their packets go through a real chunk writer into real files
// and a real index, and ffprobe and the archive reader look at the result.
// The capture times are those of a camera sending in real time; the clock
// stands still in between, so nothing here waits.

#include "storage/chunk_frame_reader.h"
#include "storage/chunk_probe.h"
#include "storage/chunk_writer.h"
#include "storage/storage_config.h"
#include "support/stream_servers.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "utils/clock.h"
#include "video/network_stream_reader.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

const QDateTime kStart(QDate(2026, 3, 14), QTime(9, 30, 0));

struct ReadClip {
    std::vector<EncodedPacket> packets;
    bool copyable = false;
    int frames = 0;
};

// Every video packet of the clip as the reader hands it on, and the frames it decoded.
ReadClip read_clip(const fs::path& clip)
{
    ReadClip result;
    NetworkStreamReader reader(clip.string(), "", std::chrono::milliseconds(5000));
    EXPECT_TRUE(reader.is_open()) << reader.error();
    result.copyable = reader.can_copy_packets();
    reader.set_packet_sink(
        [&](const FrameReader&, EncodedPacket packet) { result.packets.push_back(std::move(packet)); });
    for (cv::Mat frame; reader.read(frame);)
        ++result.frames;
    return result;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Doctors a packet's times (stream time base) before it is recorded; index: its place in the clip.
using PacketEdit = std::function<void(std::size_t index, EncodedPacket& packet)>;

class PacketRecordingTest : public ::testing::Test {
protected:
    PacketRecordingTest()
    {
        db->set_setting("storage_local_dir", (dir.path() / "recordings").string());
        db->set_setting("storage_chunk_seconds", "60");
        config = std::make_shared<StorageConfig>(db.db());
    }

    fs::path clip(const std::string& name, std::vector<std::string> ffmpeg_arguments)
    {
        const fs::path file = dir / name;
        ffmpeg_arguments.push_back(file.string());
        EXPECT_TRUE(run_ffmpeg(ffmpeg_arguments)) << name;
        return file;
    }

    // Writes the packets as a camera sending `fps` frames a second would
    // have them captured, then closes the chunk just after the last one.
    void record(std::vector<EncodedPacket>& packets, double fps, const PacketEdit& edit = {},
                RecorderOptions options = {})
    {
        ChunkWriter writer(3, "Yard", config, db.db(), options);
        writer.set_fps(fps);
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EncodedPacket& packet = packets[i];
            packet.captured_at = kStart.addMSecs(std::llround(1000.0 * static_cast<double>(i) / fps));
            clock->set(packet.captured_at);
            if (edit)
                edit(i, packet);
            if (packet.packet)
                writer.write_packet(packet);
        }
        clock->advance_ms(std::llround(1000.0 / fps));
        writer.close();
    }

    std::vector<RecordingEntry> rows()
    {
        auto entries = db->get_recordings();
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.file_path < b.file_path; });
        return entries;
    }

    // Readable by ffprobe and the archive reader, with growing decoding times
    // and media time that matches the row's wall-clock length.
    static void expect_sound_chunk(const RecordingEntry& row, const std::string& codec)
    {
        SCOPED_TRACE(row.file_path);
        EXPECT_EQ(ffprobe_video_stream(row.file_path).rfind(codec + ",", 0), 0u) << ffprobe_video_stream(row.file_path);
        const auto packets = ffprobe_video_packets(row.file_path);
        ASSERT_GE(packets.size(), 5u);
        for (std::size_t i = 1; i < packets.size(); ++i)
            ASSERT_GT(packets[i].dts_s, packets[i - 1].dts_s) << "packet " << i;
        EXPECT_TRUE(packets.front().key) << "a chunk starts on a key frame";
        const auto media = measure_chunk(row.file_path);
        ASSERT_TRUE(media);
        EXPECT_EQ(media->frames, static_cast<std::int64_t>(packets.size()));
        EXPECT_NEAR(media->duration_ms / 1000.0, static_cast<double>(row.duration_seconds), 1.0);
        ChunkFrameReader reader(row.file_path);
        EXPECT_FALSE(reader.frame_at(0).empty());
        EXPECT_FALSE(reader.frame_at(media->duration_ms / 2).empty());
    }

    TempDir dir;
    TestDatabase db;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kStart);
    ScopedClock scoped_clock{clock};
    std::shared_ptr<StorageConfig> config;
};

TEST_F(PacketRecordingTest, H264PacketsGoIntoTheChunkAsTheCameraSentThem)
{
    const fs::path source = clip("camera.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-t", "4",
                                                "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                                                "-tune", "zerolatency", "-g", "5", "-bf", "0"});
    ReadClip read = read_clip(source);
    ASSERT_TRUE(read.copyable);
    EXPECT_EQ(read.frames, 60);
    record(read.packets, 15);

    const auto recorded = rows();
    ASSERT_EQ(recorded.size(), 1u);
    expect_sound_chunk(recorded[0], "h264");
    EXPECT_EQ(ffprobe_video_stream(recorded[0].file_path), ffprobe_video_stream(source));
    const auto original = ffprobe_video_packets(source);
    const auto copied = ffprobe_video_packets(recorded[0].file_path);
    ASSERT_EQ(copied.size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(copied[i].size, original[i].size) << "packet " << i;
        EXPECT_EQ(copied[i].key, original[i].key) << "packet " << i;
    }
    EXPECT_NEAR(copied.back().dts_s, original.back().dts_s, 0.002) << "stream times kept";
}

// The footage page's reader plays chunks of copied H.264 and H.265 packets
// and the encoded MPEG-4 chunks alike: the picture at one second of a copied
// chunk is the camera's own picture at that moment.
TEST_F(PacketRecordingTest, TheArchiveReaderPlaysCopiedAndEncodedChunksAlike)
{
    struct Kind {
        const char* codec;
        std::vector<std::string> encoder;
    };
    const std::vector<Kind> kinds{
        {"h264", {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "5", "-bf", "0"}},
        {"hevc", {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "keyint=5:bframes=0:log-level=error"}},
        {"mpeg4", {"-c:v", "mpeg4", "-q:v", "3", "-g", "12"}}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.codec);
        const fs::path source =
            clip(std::string(kind.codec) + ".mp4",
                 joined({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-t", "3", "-pix_fmt", "yuv420p"},
                        kind.encoder));
        ReadClip read = read_clip(source);
        db.scalar("DELETE FROM recordings");
        fs::remove_all(dir / "recordings"); // each kind's chunk starts at the same moment
        if (read.copyable) {
            record(read.packets, 15);
        } else {
            // The frame path, as an MJPEG camera or a webcam is recorded.
            ChunkWriter writer(3, "Yard", config, db.db(), {});
            writer.set_fps(15);
            cv::VideoCapture capture(source.string(), cv::CAP_FFMPEG);
            int i = 0;
            for (cv::Mat frame; capture.read(frame); ++i) {
                clock->set(kStart.addMSecs(std::llround(1000.0 * i / 15)));
                writer.write(frame, clock->now());
            }
            clock->advance_ms(67);
            writer.close();
        }
        const auto recorded = rows();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(ffprobe_video_stream(recorded[0].file_path).rfind(std::string(kind.codec) + ",", 0), 0u);
        EXPECT_EQ(stated_duration_ms(recorded[0].file_path).value_or(0) / 100, 30) << "3.0 s stated";

        cv::VideoCapture original(source.string(), cv::CAP_FFMPEG);
        cv::Mat at_one_second;
        for (int i = 0; i <= 15; ++i)
            ASSERT_TRUE(original.read(at_one_second));
        ChunkFrameReader reader(recorded[0].file_path);
        const cv::Mat shown = reader.frame_at(1000);
        ASSERT_EQ(shown.size(), cv::Size(320, 240));
        EXPECT_GT(cv::PSNR(shown, at_one_second), kind.codec == std::string("mpeg4") ? 25.0 : 40.0);
        EXPECT_TRUE(reader.frame_at(3500).empty()) << "nothing after the last frame";
    }
}

// Bad input from a camera: each case must give readable chunks with every row
// indexed, never a crash.
struct BadInputCase {
    const char* name;
    std::vector<std::vector<std::string>> clips; // ffmpeg arguments; several are played one after the other
    const char* codec;
    double fps;
    PacketEdit edit;
    std::vector<std::string> sizes; // of the chunks, in order
};

std::vector<std::string> h264_clip(const std::string& size, const std::string& extra_input = {},
                                   std::vector<std::string> encoder = {"-preset", "ultrafast", "-tune", "zerolatency",
                                                                       "-g", "5", "-bf", "0"})
{
    std::vector<std::string> arguments{"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=15"};
    if (!extra_input.empty())
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", extra_input});
    arguments.insert(arguments.end(), {"-t", "3", "-pix_fmt", "yuv420p", "-c:v", "libx264"});
    arguments.insert(arguments.end(), encoder.begin(), encoder.end());
    return arguments;
}

class BadInput : public PacketRecordingTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInput, GivesReadableIndexedChunks)
{
    const BadInputCase& c = GetParam();
    fs::path stream;
    if (c.clips.size() == 1) {
        stream = clip("camera.mp4", c.clips[0]);
    } else {
        // MPEG-TS parts joined end to end, as one camera's HTTP stream would carry them.
        stream = dir / "joined.ts";
        std::ofstream joined_stream(stream, std::ios::binary);
        for (std::size_t i = 0; i < c.clips.size(); ++i) {
            std::ifstream part(clip("part" + std::to_string(i) + ".ts", joined(c.clips[i], {"-f", "mpegts"})),
                               std::ios::binary);
            joined_stream << part.rdbuf();
        }
    }
    ReadClip read = read_clip(stream);
    ASSERT_TRUE(read.copyable);
    record(read.packets, c.fps, c.edit);

    const auto recorded = rows();
    ASSERT_EQ(recorded.size(), c.sizes.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        expect_sound_chunk(recorded[i], c.codec);
        const std::string described = ffprobe_video_stream(recorded[i].file_path);
        EXPECT_NE(described.find("," + c.sizes[i] + ","), std::string::npos) << described;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, BadInput,
    ::testing::Values(
        BadInputCase{"H265", {{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-t", "3", "-pix_fmt", "yuv420p",
                               "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                               "keyint=15:bframes=0:log-level=error"}},
                     "hevc", 15, {}, {"320,240"}},
        BadInputCase{"BFrames", {h264_clip("320x240", {}, {"-preset", "fast", "-g", "15", "-bf", "3"})}, "h264", 15,
                     {}, {"320,240"}},
        BadInputCase{"AudioAlongside",
                     {joined(h264_clip("320x240", "sine=frequency=440:sample_rate=8000"), {"-c:a", "aac", "-shortest"})},
                     "h264", 15, {}, {"320,240"}},
        BadInputCase{"ResolutionChangesMidChunk", {h264_clip("320x240"), h264_clip("640x360")}, "h264", 15, {},
                     {"320,240", "640,360"}},
        BadInputCase{"TimesJumpBack",
                     {h264_clip("320x240")},
                     "h264",
                     15,
                     [](std::size_t i, EncodedPacket& packet) {
                         // From packet 20 on the camera's clock is 3 s behind (90 kHz or the file's own base).
                         if (i < 20)
                             return;
                         const std::int64_t back = 3LL * packet.video->time_base_den() / packet.video->time_base_num();
                         packet.packet->dts -= back;
                         packet.packet->pts -= back;
                     },
                     {"320,240"}},
        BadInputCase{"TimesRepeat",
                     {h264_clip("320x240")},
                     "h264",
                     15,
                     [held_dts = std::int64_t{0}, held_pts = std::int64_t{0}](std::size_t i,
                                                                              EncodedPacket& packet) mutable {
                         // Packets 10 to 14 all carry packet 10's time.
                         if (i == 10) {
                             held_dts = packet.packet->dts;
                             held_pts = packet.packet->pts;
                         } else if (i > 10 && i < 15) {
                             packet.packet->dts = held_dts;
                             packet.packet->pts = held_pts;
                         }
                     },
                     {"320,240"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PacketRecordingTest, NoKeyFrameForTheWaitClosesTheChunkWithOneLineAndTheNextStartsAtAKeyFrame)
{
    db->set_setting("storage_chunk_seconds", "2");
    config->reload();
    const fs::path source = clip("camera.mp4", h264_clip("320x240"));
    ReadClip read = read_clip(source);
    ASSERT_TRUE(read.copyable);
    // 3 s at 15 fps, a key frame every 5 frames: from 1.5 s to 2.7 s the camera sends none.
    RecorderOptions options;
    options.key_frame_wait = std::chrono::milliseconds(500);
    testing::internal::CaptureStdout();
    record(read.packets, 15,
           [](std::size_t i, EncodedPacket& packet) {
               if (i >= 23 && i < 40 && packet.key())
                   packet.packet.reset(); // lost on the way
           },
           options);
    const std::string log = testing::internal::GetCapturedStdout();

    const auto recorded = rows();
    ASSERT_EQ(recorded.size(), 2u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("[VideoRecorder] Cam 3 has sent no key frame for 0.5 s; its chunk is closed and recording waits "
                       "for the next key frame"),
              std::string::npos)
        << log;
    // The first chunk ran past its 2 s while it waited, the second began at the key frame of 2.67 s.
    EXPECT_EQ(recorded[0].start_time, "09:30:00");
    EXPECT_EQ(recorded[1].start_time, "09:30:02");
    for (const auto& row : recorded)
        EXPECT_TRUE(ffprobe_video_packets(row.file_path).front().key);
}

} // namespace
} // namespace qv::test
