// What recording a network camera costs: a 1280x720 30 fps H.264 camera
// (10 s, a sensor's grain, a key frame a second) read by the network reader,
// which decodes every frame for the analysis either way, and recorded
//  - by encoding the decoded frames again (MPEG-4 Part 2, the frame path), or
//  - by copying the camera's packets into the chunk (passthrough).
// Figures: process CPU per second of media (in % of one core: what the
// camera costs in all) and the writer's own CPU (the recording alone). The
// last benchmark turns the CPU passthrough frees on 4 cameras into analysed
// frames per second (detection and recognition of one face per frame).

#include "storage/fragmented_mp4_writer.h"
#include "video/network_stream_reader.h"
#include "vision/face_engine.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {
namespace fs = std::filesystem;

const fs::path kSource = QV_SOURCE_DIR;
constexpr double kFps = 30.0;
constexpr double kMediaSeconds = 10.0;

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

const QTemporaryDir& work_dir()
{
    static QTemporaryDir dir;
    return dir;
}

const fs::path& camera_clip()
{
    static const fs::path clip = [] {
        const fs::path file = fs::path(work_dir().path().toStdString()) / "camera.mp4";
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -vf noise=alls=6:allf=t "
            "-t 10 -pix_fmt yuv420p -c:v libx264 -preset veryfast -g 30 -bf 0 -b:v 4M '" +
            file.string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("ffmpeg could not make the camera clip");
        return file;
    }();
    return clip;
}

// Results kept for the last benchmark: process CPU share of one core per camera.
double encode_share = 0;
double passthrough_share = 0;

void report(benchmark::State& state, double process_cpu, double writer_cpu, int frames, double& share)
{
    const double media = frames / kFps;
    share = process_cpu / media;
    state.counters["camera_cpu_pct_of_core"] = 100.0 * share;
    state.counters["recording_cpu_pct_of_core"] = 100.0 * writer_cpu / media;
    state.counters["frames"] = frames;
}

void BM_RecordByEncoding(benchmark::State& state)
{
    const fs::path out = fs::path(work_dir().path().toStdString()) / "encoded.mp4";
    for (auto _ : state) {
        qv::NetworkStreamReader reader(camera_clip().string(), "", std::chrono::milliseconds(5000));
        const double started = process_cpu_seconds();
        double writer_cpu = 0;
        int frames = 0;
        {
            qv::FragmentedMp4Writer writer(out, {1280, 720}, kFps);
            for (cv::Mat frame; reader.read(frame); ++frames) {
                const double before = thread_cpu_seconds();
                writer.write(frame, std::llround(frames * 1000.0 / kFps));
                writer_cpu += thread_cpu_seconds() - before;
            }
            const double before = thread_cpu_seconds();
            writer.finish(std::llround(frames * 1000.0 / kFps));
            writer_cpu += thread_cpu_seconds() - before;
        }
        report(state, process_cpu_seconds() - started, writer_cpu, frames, encode_share);
    }
}
BENCHMARK(BM_RecordByEncoding)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RecordByPassthrough(benchmark::State& state)
{
    const fs::path out = fs::path(work_dir().path().toStdString()) / "copied.mp4";
    for (auto _ : state) {
        qv::NetworkStreamReader reader(camera_clip().string(), "", std::chrono::milliseconds(5000));
        if (!reader.can_copy_packets()) {
            state.SkipWithError("the clip's packets cannot be copied");
            return;
        }
        const double started = process_cpu_seconds();
        double writer_cpu = 0;
        int frames = 0;
        {
            qv::FragmentedMp4Writer writer(out, *reader.video(), kFps);
            std::int64_t packets = 0;
            reader.set_packet_sink([&](const qv::FrameReader&, qv::EncodedPacket packet) {
                const double before = thread_cpu_seconds();
                const std::int64_t at = std::llround(packets++ * 1000.0 / kFps);
                writer.write_packet(*packet.packet, at, at);
                writer_cpu += thread_cpu_seconds() - before;
            });
            for (cv::Mat frame; reader.read(frame);)
                ++frames;
            const double before = thread_cpu_seconds();
            writer.finish(std::llround(packets * 1000.0 / kFps));
            writer_cpu += thread_cpu_seconds() - before;
        }
        report(state, process_cpu_seconds() - started, writer_cpu, frames, passthrough_share);
    }
}
BENCHMARK(BM_RecordByPassthrough)->Unit(benchmark::kMillisecond)->Iterations(2);

// One frame's analysis: a 1280x720 picture with one face, detected and recognised.
void BM_AnalysedFramesFreedOnFourCameras(benchmark::State& state)
{
    const fs::path models = kSource / "assets" / "models";
    qv::FaceEngine engine({models / "face_detection_yunet.onnx", models / "face_recognition_mobilefacenet.onnx"},
                          0.6f, 0.5f);
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(128, 128, 128));
    cv::Mat photo = cv::imread((kSource / "tests/fixtures/faces/lisa_session2_b.jpg").string());
    cv::resize(photo, photo, {300, 300}, 0, 0, cv::INTER_AREA);
    photo.copyTo(frame(cv::Rect(490, 200, 300, 300)));
    double cpu = 0;
    int analysed = 0;
    for (auto _ : state) {
        const double before = process_cpu_seconds();
        const auto faces = engine.detect_and_recognize(frame, {});
        cpu += process_cpu_seconds() - before;
        ++analysed;
        benchmark::DoNotOptimize(faces.data());
    }
    const double per_frame = cpu / analysed;
    state.counters["analysis_cpu_ms_per_frame"] = per_frame * 1000.0;
    state.counters["freed_cores_4_cameras"] = 4.0 * (encode_share - passthrough_share);
    state.counters["analysed_fps_bought_4_cameras"] = 4.0 * (encode_share - passthrough_share) / per_frame;
}
BENCHMARK(BM_AnalysedFramesFreedOnFourCameras)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
