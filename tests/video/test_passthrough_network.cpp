// Network cameras recorded with their own packets: the loopback RTSP relay
// plays an H.264 or H.265 clip, a real stream worker reads it, and the chunk
// it records holds the clip's packets as they are (ffprobe compares codec
// parameters and packet sizes), with media time matching the wall-clock span
// of its index row. The analysis still sees decoded pictures: a face in the
// clip reaches the ledger.

#include "test_stream_worker_support.h"

#include "storage/chunk_writer.h"
#include "support/posed_face_clip.h"

#include <algorithm>
#include <cstdlib>

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

bool make_hevc_clip(const fs::path& file, int width, int height, int fps, int seconds)
{
    return run_ffmpeg({"-f", "lavfi", "-i",
                       "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                           ":rate=" + std::to_string(fps),
                       "-t", std::to_string(seconds), "-pix_fmt", "yuv420p", "-c:v", "libx265", "-preset", "ultrafast",
                       "-x265-params", "keyint=5:bframes=0:log-level=error", file.string()});
}

// True when `recorded` is a run of the clip's packets (the relay loops the
// clip): same key frames, same sizes. RTP carries each NAL unit behind a
// start code, and the MP4 gets a length field again, which can move a packet
// by a byte (ffmpeg's own stream copy does the same with H.265); a re-encoded
// picture would differ by far more.
bool is_run_of(const std::vector<ProbedPacket>& recorded, const std::vector<ProbedPacket>& clip, int framing_bytes)
{
    if (recorded.empty() || clip.empty())
        return false;
    for (std::size_t offset = 0; offset < clip.size(); ++offset) {
        bool all = true;
        for (std::size_t i = 0; i < recorded.size() && all; ++i) {
            const ProbedPacket& sent = clip[(offset + i) % clip.size()];
            all = recorded[i].key == sent.key && std::abs(recorded[i].size - sent.size) <= framing_bytes;
        }
        if (all)
            return true;
    }
    return false;
}

void expect_camera_packets(const RecordingEntry& row, const fs::path& clip, int framing_bytes = 0)
{
    SCOPED_TRACE(row.file_path);
    EXPECT_EQ(ffprobe_video_stream(row.file_path), ffprobe_video_stream(clip)) << "same codec parameters";
    const auto recorded = ffprobe_video_packets(row.file_path);
    ASSERT_GE(recorded.size(), 10u);
    EXPECT_TRUE(recorded.front().key) << "a chunk starts on a key frame";
    EXPECT_TRUE(is_run_of(recorded, ffprobe_video_packets(clip), framing_bytes)) << "the camera's packets, not new ones";
    // Media time is the wall-clock time the row covers: the row keeps whole
    // seconds, and the camera's clock may run ahead of the capture times by
    // the writer's slack (a stream opened on a busy machine is read late at first).
    const auto media = ffprobe_duration_seconds(row.file_path);
    ASSERT_TRUE(media);
    const double slack_s = ChunkWriter::kStreamClockSlackMs / 1000.0;
    EXPECT_GE(*media, static_cast<double>(row.duration_seconds) - slack_s);
    EXPECT_LT(*media, static_cast<double>(row.duration_seconds) + 1.0 + slack_s);
}

class PassthroughRecording : public StreamWorkerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PassthroughRecording, TheChunkHoldsTheCamerasOwnPackets)
{
    TempDir dir;
    const fs::path clip = dir / "camera.mp4";
    ASSERT_TRUE(std::string(GetParam()) == "h264" ? make_h264_clip(clip, 640, 360, 25, 4)
                                                  : make_hevc_clip(clip, 640, 360, 25, 4));
    StreamServer server(StreamServer::Kind::Rtsp, free_local_port(), clip);
    ASSERT_TRUE(server.start());
    auto worker = make_worker(camera("rtsp", server.url()));
    SignalLog log(*worker);
    testing::internal::CaptureStdout();
    worker->start();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= 3; }, 30000));
    wait_until([] { return false; }, 6000);
    EXPECT_TRUE(worker->stop());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find(std::string("packets (no re-encoding)")), std::string::npos) << output;

    const auto rows = db->get_recordings(7);
    ASSERT_EQ(rows.size(), 1u) << output;
    expect_camera_packets(rows[0], clip, std::string(GetParam()) == "h264" ? 0 : 2);
    EXPECT_GE(rows[0].duration_seconds, 4);
}

INSTANTIATE_TEST_SUITE_P(Codecs, PassthroughRecording, ::testing::Values("h264", "hevc"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(StreamWorkerTest, CameraKilledMidChunkLeavesAReadableChunkAndRecordingResumes)
{
    TempDir dir;
    const fs::path clip = dir / "camera.mp4";
    ASSERT_TRUE(make_h264_clip(clip, 640, 360, 25, 4));
    StreamServer server(StreamServer::Kind::Rtsp, free_local_port(), clip);
    ASSERT_TRUE(server.start());
    auto worker = make_worker(camera("rtsp", server.url()));
    SignalLog log(*worker);
    worker->start();
    ASSERT_TRUE(wait_until([&] { return log.frame_count() >= 3; }, 30000));
    wait_until([] { return false; }, 3000);
    server.stop(); // mid-chunk: the chunk length is five minutes
    ASSERT_TRUE(wait_until([&] { return db->get_recordings(7).size() >= 1; }, 10000));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(wait_until([&] { return has_status(log, true, "Reconnected & Streaming"); }, 15000));
    wait_until([] { return false; }, 3000);
    EXPECT_TRUE(worker->stop());

    auto rows = db->get_recordings(7);
    ASSERT_EQ(rows.size(), 2u) << "a chunk before the loss and one after the reconnection";
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.file_path < b.file_path; });
    for (const auto& row : rows)
        expect_camera_packets(row, clip);
}

TEST_F(StreamWorkerTest, AFaceInAPassthroughCameraReachesTheLedger)
{
    ProgramFolderWithModels program;
    db->set_setting("gaze_checkout_seconds", "3600"); // nobody clocks out here
    FaceEngine engine(bundled_models(), 0.6f, 0.5f);
    Employee person;
    person.code = "EMP-LISA";
    person.name = "Lisa Marsh";
    person.department = "Operations";
    person.role = "Engineer";
    person.access_level = 2;
    const std::int64_t lisa = enrol_photo(db.db(), engine, person, "lisa_session1_a.jpg");

    TempDir dir;
    const fs::path clip = dir / "entrance.mp4";
    ASSERT_TRUE(make_posed_face_clip(clip, "lisa_session2_a.jpg", {0.0}, 25, 100));
    StreamServer server(StreamServer::Kind::Rtsp, free_local_port(), clip);
    ASSERT_TRUE(server.start());
    Camera cam = camera("rtsp", server.url(), 640, 480);
    cam.id.reset();
    cam.name = "Entrance Cam";
    cam.id = db->add_camera(cam);
    auto worker = make_worker(cam);
    worker->start();
    const auto clocked_in = [&] {
        return db.scalar("SELECT count(*) FROM attendance WHERE employee_id = " + std::to_string(lisa)) == "1";
    };
    EXPECT_TRUE(wait_until(clocked_in, 60000));
    EXPECT_TRUE(worker->stop());
    EXPECT_EQ(db.scalar("SELECT current_camera FROM attendance"), "Entrance Cam");
    const auto rows = db->get_recordings(*cam.id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(ffprobe_video_stream(rows[0].file_path), ffprobe_video_stream(clip));
}

} // namespace
} // namespace qv::test
