// Analysis per camera on one workstation: N cameras delivering 15 frames a
// second, each analysed on its own thread as the stream workers do (the
// newest frame, never more than the camera gives), of which 2 show people
// walking (the entrance scene, both walkers enrolled) and the rest an empty
// room with sensor noise. Reports the analysed frames per second of a busy
// and of an idle camera, the CPU an idle camera costs, and the recogniser runs
// per busy frame, for three kinds of analysis in the same run:
//   analysis 0: the whole picture searched and every face recognised on every frame (before);
//   analysis 1: the same, with locked tracks re-checked once a second;
//   analysis 2: the re-check and the detector gated by motion (now).
// Use a Release build:
//   build/release/bench/scale_bench --benchmark_counters_tabular=true

#include "config/constants.h"
#include "database/db_manager.h"
#include "database/embedding_codec.h"
#include "video/frame_pipeline.h"
#include "vision/face_engine.h"
#include "vision/synthetic_stream.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <ctime>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {
namespace fs = std::filesystem;

constexpr auto kRunTime = std::chrono::seconds(12);
constexpr int kBusyCameras = 2;
constexpr int kCameraFps = 15;
constexpr int kSceneFrames = 150; // 10 s of the scene at 15 fps, played in a loop

const fs::path kSource = QV_SOURCE_DIR;

qv::FaceModelPaths bundled_models()
{
    const auto dir = kSource / "assets" / "models";
    return {dir / "face_detection_yunet.onnx", dir / "face_recognition_mobilefacenet.onnx"};
}

// The entrance scene's frames at 15 fps, drawn once.
const std::vector<cv::Mat>& scene_frames()
{
    static const std::vector<cv::Mat> frames = [] {
        std::vector<cv::Mat> drawn;
        qv::SyntheticCCTVStream stream(1, "office_entrance", 1280, 720, kSource / "assets" / "demo_faces");
        for (int i = 0; i < kSceneFrames; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(66)); // walking follows the clock
            drawn.push_back(stream.get_frame());
        }
        return drawn;
    }();
    return frames;
}

void enrol_demo_people(qv::DatabaseManager& db)
{
    qv::FaceEngine engine(bundled_models(), 0.6f, 0.5f);
    for (const char* stem : {"avery_sample", "blake_sample", "casey_sample", "face_sample_2"}) {
        const auto vector =
            engine.extract_embedding_from_image(cv::imread((kSource / "assets/demo_faces" / (std::string(stem) + ".jpg")).string()));
        qv::Employee employee;
        employee.code = stem;
        employee.name = stem;
        if (vector)
            employee.embedding = qv::encode_face_vectors(*vector);
        db.add_employee(employee);
    }
}

// An empty room as a real camera shows it: the same picture with fresh noise on every frame.
std::vector<cv::Mat> empty_room_frames()
{
    const cv::Mat room(720, 1280, CV_8UC3, cv::Scalar(110, 120, 115));
    std::vector<cv::Mat> frames;
    for (int i = 0; i < kCameraFps; ++i) {
        cv::Mat noise(room.size(), CV_8UC3);
        cv::RNG(static_cast<std::uint64_t>(i) + 1).fill(noise, cv::RNG::UNIFORM, 0, 8);
        frames.push_back(room + noise);
    }
    return frames;
}

double thread_cpu_seconds()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

struct CameraRun {
    std::unique_ptr<qv::FramePipeline> pipeline;
    bool busy = false;
    std::atomic<std::uint64_t> analysed{0};
    std::uint64_t recognitions = 0;
    double cpu_seconds = 0.0;
};

void BM_CamerasPerWorkstation(benchmark::State& state)
{
    const int cameras = static_cast<int>(state.range(0));
    const int analysis = static_cast<int>(state.range(1));
    const double recheck = analysis == 0 ? 0.0 : 1.0;
    const bool motion_gated = analysis == 2;
    QTemporaryDir dir(QDir::tempPath() + "/qv-scale-bench-XXXXXX");
    qv::DatabaseManager db(fs::path(dir.path().toStdString()) / "surveillance.db");
    db.set_setting("beep_enabled", "false");
    db.set_setting("face_recheck_seconds", std::to_string(recheck));
    enrol_demo_people(db);
    const auto& frames = scene_frames();
    const std::vector<cv::Mat> empty_room = empty_room_frames();

    for (auto _ : state) {
        std::vector<std::unique_ptr<CameraRun>> runs;
        for (int i = 0; i < cameras; ++i) {
            qv::Camera camera;
            camera.name = "Bench " + std::to_string(i + 1);
            camera.camera_type = "rtsp";
            camera.source = "rtsp://127.0.0.1/bench";
            db.add_camera(camera);
            auto run = std::make_unique<CameraRun>();
            run->pipeline = std::make_unique<qv::FramePipeline>(
                camera, db, std::make_unique<qv::FaceEngine>(bundled_models(), 0.6f, 0.5f));
            run->pipeline->set_motion_gated(motion_gated);
            run->busy = i < kBusyCameras;
            runs.push_back(std::move(run));
        }
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        const auto start = std::chrono::steady_clock::now();
        for (auto& run : runs) {
            threads.emplace_back([&, run = run.get()] {
                // Each camera takes the newest frame of its scene, as the workers
                // do, and waits for the next one when it is ahead of the camera.
                std::int64_t last_frame = -1;
                while (!stop.load()) {
                    const double seconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    const auto frame_number = static_cast<std::int64_t>(seconds * kCameraFps);
                    if (frame_number == last_frame) {
                        std::this_thread::sleep_until(start + std::chrono::duration<double>(
                                                                  static_cast<double>(frame_number + 1) / kCameraFps));
                        continue;
                    }
                    last_frame = frame_number;
                    const auto index = static_cast<std::size_t>(frame_number);
                    const cv::Mat& frame =
                        run->busy ? frames[index % frames.size()] : empty_room[index % empty_room.size()];
                    run->pipeline->process(frame, true);
                    run->analysed.fetch_add(1);
                }
                run->recognitions = run->pipeline->recognitions();
                run->cpu_seconds = thread_cpu_seconds();
            });
        }
        std::this_thread::sleep_for(kRunTime);
        stop = true;
        for (auto& thread : threads)
            thread.join();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        double busy_frames = 0, idle_frames = 0, busy_recognitions = 0, idle_cpu = 0;
        for (const auto& run : runs) {
            (run->busy ? busy_frames : idle_frames) += static_cast<double>(run->analysed.load());
            if (run->busy)
                busy_recognitions += static_cast<double>(run->recognitions);
            else
                idle_cpu += run->cpu_seconds;
        }
        state.counters["busy_analysed_fps_per_camera"] = busy_frames / wall / kBusyCameras;
        state.counters["idle_analysed_fps_per_camera"] =
            cameras > kBusyCameras ? idle_frames / wall / (cameras - kBusyCameras) : 0.0;
        state.counters["idle_camera_cpu_percent_of_core"] =
            cameras > kBusyCameras ? 100.0 * idle_cpu / wall / (cameras - kBusyCameras) : 0.0;
        state.counters["recognitions_per_busy_frame"] = busy_frames > 0 ? busy_recognitions / busy_frames : 0.0;
    }
}
BENCHMARK(BM_CamerasPerWorkstation)
    ->ArgNames({"cameras", "analysis"})
    ->ArgsProduct({{4, 8, 16}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
