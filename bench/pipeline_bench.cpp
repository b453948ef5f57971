// Live pipeline throughput: 1 and 4 synthetic 1280x720 cameras at 30 fps,
// each analysed on every frame and recorded. Reports processed frames per
// second per camera, frames the recorders dropped, CPU per camera, and the
// pipeline's throughput against the bare face-model cost on the same frames.

#include "config/constants.h"
#include "database/db_manager.h"
#include "storage/storage_manager.h"
#include "storage/video_recorder.h"
#include "video/stream_worker.h"
#include "vision/face_engine.h"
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

constexpr auto kRunTime = std::chrono::seconds(12);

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
            qv::Camera camera;
            camera.name = "Bench " + std::to_string(i + 1);
            camera.source = "synthetic:office_workstation";
            camera.camera_type = "synthetic";
            db.add_camera(camera);
            workers.push_back(std::make_unique<qv::StreamWorker>(camera, db, &storage));
            workers.back()->set_throttling(true, true);
        }
        const double cpu_start = cpu_seconds();
        const auto wall_start = std::chrono::steady_clock::now();
        for (auto& worker : workers)
            worker->start();
        std::this_thread::sleep_for(kRunTime);
        std::uint64_t frames = 0;
        std::uint64_t dropped = 0;
        for (auto& worker : workers) {
            frames += worker->frame_counter();
            dropped += storage.get_recorder(*worker->camera().id, worker->camera().name)->dropped_frames();
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        const double cpu = cpu_seconds() - cpu_start;
        for (auto& worker : workers)
            worker->stop();
        workers.clear();

        const double fps_per_camera = frames / wall / cameras;
        state.counters["fps_per_camera"] = fps_per_camera;
        state.counters["recorder_dropped"] = static_cast<double>(dropped);
        state.counters["cpu_pct_per_camera"] = cpu / wall / cameras * 100.0;
        state.counters["bare_model_ms"] = model_ms;
        // Frames per second the whole pipeline processed, against the frames
        // per second the bare model calls alone would sustain on the same CPU time.
        state.counters["throughput_vs_models"] = (frames / wall) / (cpu / wall * 1000.0 / model_ms);
    }
}
BENCHMARK(BM_LiveCameras)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
