// Live pipeline throughput: 1 and 4 synthetic 1280x720 cameras at 30 fps,
// each analysed on every frame and recorded, and one 1280x720 RTSP camera at
// 15 fps on 127.0.0.1. Reports per camera the frames recorded and the frames
// analysed per second, the frames the recorders' queues dropped, the media
// time of the chunks against the wall-clock time they cover (1.00 when the
// recording keeps real time), CPU per camera, and the pipeline's throughput
// against the bare face-model cost on the same frames.

#include "config/constants.h"
#include "database/db_manager.h"
#include "storage/chunk_probe.h"
#include "storage/storage_manager.h"
#include "storage/video_recorder.h"
#include "video/stream_worker.h"
#include "vision/face_engine.h"
#include "support/stream_servers.h"
#include "vision/synthetic_stream.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <sys/resource.h>
#include <thread>

namespace {
namespace fs = std::filesystem;

constexpr auto kRunTime = std::chrono::seconds(20);

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A program folder with the models and the demonstration faces.
struct ProgramFolder {
    QTemporaryDir dir{QDir::tempPath() + "/qv-pipeline-bench-XXXXXX"};
    fs::path root{dir.path().toStdString()};

    ProgramFolder()
    {
        const fs::path source = QV_SOURCE_DIR;
        qv::config::set_base_dir(root);
        qv::config::ensure_program_dirs();
        fs::copy_file(source / "assets/models/face_detection_yunet.onnx", qv::config::YUNET_MODEL_PATH());
        fs::copy_file(source / "assets/models/face_recognition_mobilefacenet.onnx", qv::config::SFACE_MODEL_PATH());
        for (const auto& photo : fs::directory_iterator(source / "assets/demo_faces"))
            if (photo.path().extension() == ".jpg")
                fs::copy_file(photo.path(), qv::config::EMPLOYEE_PHOTOS_DIR() / photo.path().filename());
    }
};

// Milliseconds of CPU for the two model calls alone on one synthetic frame.
double bare_model_ms()
{
    qv::FaceEngine engine;
    qv::SyntheticCCTVStream scene(1, "office_workstation", 1280, 720);
    cv::Mat frame = scene.get_frame();
    constexpr int kRounds = 20;
    const double start = cpu_seconds();
    for (int i = 0; i < kRounds; ++i) {
        frame = scene.get_frame();
        engine.detect_and_recognize(frame, {}, {});
    }
    return (cpu_seconds() - start) * 1000.0 / kRounds;
}

struct Figures {
    std::uint64_t analysed = 0;
    std::uint64_t recorded = 0;
    std::uint64_t dropped = 0;
    double media_seconds = 0;
    double indexed_seconds = 0;
};

// Runs the workers for kRunTime, stops them (closing and indexing every
// chunk) and reads what they recorded.
Figures run_workers(std::vector<std::unique_ptr<qv::StreamWorker>>& workers, qv::StorageManager& storage,
                    qv::DatabaseManager& db, double* wall, double* cpu)
{
    Figures figures;
    const double cpu_start = cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    for (auto& worker : workers)
        worker->start();
    std::this_thread::sleep_for(kRunTime);
    for (auto& worker : workers)
        figures.analysed += worker->frame_counter();
    *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    *cpu = cpu_seconds() - cpu_start;
    for (auto& worker : workers)
        worker->stop();
    for (auto& worker : workers) {
        const auto recorder = storage.get_recorder(*worker->camera().id, worker->camera().name);
        figures.recorded += recorder->written_frames();
        figures.dropped += recorder->dropped_frames();
        for (const qv::RecordingEntry& row : db.get_recordings(*worker->camera().id)) {
            if (const auto media = qv::measure_chunk(row.file_path)) {
                figures.media_seconds += media->duration_ms / 1000.0;
                figures.indexed_seconds += static_cast<double>(row.duration_seconds);
            }
        }
    }
    workers.clear();
    return figures;
}

void report(benchmark::State& state, const Figures& figures, int cameras, double wall, double cpu)
{
    state.counters["analysed_fps_per_camera"] = figures.analysed / wall / cameras;
    state.counters["recorded_fps_per_camera"] = figures.recorded / wall / cameras;
    state.counters["queue_dropped"] = static_cast<double>(figures.dropped);
    // The index keeps whole seconds (truncated): over 20 s runs the ratio
    // reads up to about 5 % high when the media is exact.
    state.counters["media_over_indexed"] =
        figures.indexed_seconds > 0 ? figures.media_seconds / figures.indexed_seconds : 0.0;
    state.counters["cpu_pct_per_camera"] = cpu / wall / cameras * 100.0;
}

qv::Camera stored_camera(qv::DatabaseManager& db, const std::string& name, const std::string& source,
                         const std::string& type)
{
    qv::Camera camera;
    camera.name = name;
    camera.source = source;
    camera.camera_type = type;
    db.add_camera(camera);
    return camera;
}

void BM_LiveCameras(benchmark::State& state)
{
    const int cameras = static_cast<int>(state.range(0));
    ProgramFolder folder;
    qv::DatabaseManager db(folder.root / "data" / "surveillance.db");
    db.set_setting("beep_enabled", "false");
    db.set_setting("storage_local_dir", (folder.root / "recordings").string());
    qv::StorageManager storage(db);
    const double model_ms = bare_model_ms();

    for (auto _ : state) {
        std::vector<std::unique_ptr<qv::StreamWorker>> workers;
        for (int i = 0; i < cameras; ++i) {
            const qv::Camera camera =
                stored_camera(db, "Bench " + std::to_string(i + 1), "synthetic:office_workstation", "synthetic");
            workers.push_back(std::make_unique<qv::StreamWorker>(camera, db, &storage));
            workers.back()->set_throttling(true, true);
        }
        double wall = 0, cpu = 0;
        const Figures figures = run_workers(workers, storage, db, &wall, &cpu);
        report(state, figures, cameras, wall, cpu);
        state.counters["bare_model_ms"] = model_ms;
        // Frames per second the whole pipeline processed, against the frames
        // per second the bare model calls alone would sustain on the same CPU time.
        state.counters["throughput_vs_models"] = (figures.analysed / wall) / (cpu / wall * 1000.0 / model_ms);
    }
}
BENCHMARK(BM_LiveCameras)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One real 1280x720 camera with face analysis: an RTSP camera at 15 fps
// (argument 0) or a looping video file at 25 fps (argument 1). Its grabber
// records what the source delivers while the analysis takes the newest
// frame when it is ready.
void BM_RealCamera(benchmark::State& state)
{
    const bool file = state.range(0) == 1;
    ProgramFolder folder;
    qv::DatabaseManager db(folder.root / "data" / "surveillance.db");
    db.set_setting("beep_enabled", "false");
    db.set_setting("storage_local_dir", (folder.root / "recordings").string());
    qv::StorageManager storage(db);
    const fs::path clip = folder.root / "camera.mp4";
    if (!qv::test::make_h264_clip(clip, 1280, 720, file ? 25 : 15, 30)) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    qv::test::StreamServer server(qv::test::StreamServer::Kind::Rtsp, qv::test::free_local_port(), clip);
    if (!file && !server.start()) {
        state.SkipWithError("the RTSP test camera did not start");
        return;
    }
    for (auto _ : state) {
        std::vector<std::unique_ptr<qv::StreamWorker>> workers;
        const qv::Camera camera = file ? stored_camera(db, "Bench file", clip.string(), "file")
                                       : stored_camera(db, "Bench RTSP", server.url(), "rtsp");
        workers.push_back(std::make_unique<qv::StreamWorker>(camera, db, &storage));
        workers.back()->set_throttling(true, true);
        double wall = 0, cpu = 0;
        const Figures figures = run_workers(workers, storage, db, &wall, &cpu);
        report(state, figures, 1, wall, cpu);
    }
}
BENCHMARK(BM_RealCamera)->ArgName("file")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
