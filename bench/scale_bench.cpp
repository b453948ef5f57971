// Analysis per camera on one workstation, each camera delivering 15 frames a
// second and analysed at the newest frame (never more than the camera gives).
// Busy cameras show the entrance scene (people walking, all enrolled); idle
// ones an empty room with sensor noise. Two kinds of analysis, in one run:
//   analysis 0 (before): one thread per camera, the whole picture searched and
//     every face recognised on every analysed frame;
//   analysis 1 (now): the workstation's AnalysisPool (one thread per core),
//     the detector gated by motion, locked tracks re-checked once a second.
// Benchmarks:
//   BM_CamerasPerWorkstation  analysed frames a second of a busy and of an idle
//                             camera with 4, 8 and 16 cameras, 2 of them busy;
//   BM_AppearanceToClockIn    8 cameras (2 busy); four enrolled people walk in
//                             turn through an idle camera's view in 2.5 s: the
//                             time from each one's first frame to the clock-in;
//   BM_IdleCameraCpu          one camera, nothing moving, 15 fps: the process's
//                             CPU in % of one core.
// Use a Release build:
//   build/release/bench/scale_bench --benchmark_counters_tabular=true

#include "config/constants.h"
#include "database/db_manager.h"
#include "database/embedding_codec.h"
#include "settings/setting_values.h"
#include "utils/clock.h"
#include "video/analysis_pool.h"
#include "video/camera_activity.h"
#include "video/frame_pipeline.h"
#include "vision/face_engine.h"
#include "vision/synthetic_stream.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kRunTime = std::chrono::seconds(12);
constexpr int kBusyCameras = 2;
constexpr int kCameraFps = 15;
constexpr int kSceneFrames = 150; // 10 s of the scene at 15 fps, played in a loop
constexpr double kWalkSeconds = 2.5;
constexpr double kFirstWalkAt = 1.0;
constexpr double kWalkEvery = 3.5;
const char* const kWalkers[] = {"london_001_neutral.jpg", "london_025_neutral.jpg", "london_037_neutral.jpg",
                                "lisa_session1_a.jpg"};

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

void enrol(qv::DatabaseManager& db, qv::FaceEngine& engine, const std::string& code, const fs::path& photo)
{
    const auto vector = engine.extract_embedding_from_image(cv::imread(photo.string()));
    qv::Employee employee;
    employee.code = code;
    employee.name = code;
    if (vector)
        employee.embedding = qv::encode_face_vectors(*vector);
    db.add_employee(employee);
}

// An empty room as a real camera shows it: the same picture with fresh noise on every frame.
const std::vector<cv::Mat>& empty_room_frames()
{
    static const std::vector<cv::Mat> frames = [] {
        const cv::Mat room(720, 1280, CV_8UC3, cv::Scalar(110, 120, 115));
        std::vector<cv::Mat> drawn;
        for (int i = 0; i < kCameraFps; ++i) {
            cv::Mat noise(room.size(), CV_8UC3);
            cv::RNG(static_cast<std::uint64_t>(i) + 1).fill(noise, cv::RNG::UNIFORM, 0, 8);
            drawn.push_back(room + noise);
        }
        return drawn;
    }();
    return frames;
}

// One person crossing the empty room from left to right in kWalkSeconds.
std::vector<cv::Mat> walk_frames(const fs::path& photo_path)
{
    cv::Mat photo = cv::imread(photo_path.string());
    cv::resize(photo, photo, {180, 180}, 0, 0, cv::INTER_AREA);
    const auto& room = empty_room_frames();
    const int steps = static_cast<int>(kWalkSeconds * kCameraFps);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < steps; ++i) {
        cv::Mat frame = room[static_cast<std::size_t>(i) % room.size()].clone();
        const int x = 60 + (1280 - 120 - photo.cols) * i / std::max(1, steps - 1);
        photo.copyTo(frame(cv::Rect(x, 260, photo.cols, photo.rows)));
        frames.push_back(std::move(frame));
    }
    return frames;
}

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The workstation under test: a database with the demonstration people (and
// any walkers) enrolled, and its cameras.
struct Workstation {
    explicit Workstation(double recheck_seconds)
        : dir(QDir::tempPath() + "/qv-scale-bench-XXXXXX"),
          db(fs::path(dir.path().toStdString()) / "surveillance.db")
    {
        db.set_setting("beep_enabled", "false");
        db.set_setting("face_recheck_seconds", std::to_string(recheck_seconds));
        qv::FaceEngine engine(bundled_models(), 0.6f, 0.5f);
        for (const char* stem : {"avery_sample", "blake_sample", "casey_sample", "face_sample_2"})
            enrol(db, engine, stem, kSource / "assets/demo_faces" / (std::string(stem) + ".jpg"));
        for (const char* walker : kWalkers)
            enrol(db, engine, walker, kSource / "tests/fixtures/faces" / walker);
    }

    QTemporaryDir dir;
    qv::DatabaseManager db;
};

// A camera's picture at a frame number (15 a second since the run began).
using FrameSource = std::function<const cv::Mat&(std::int64_t frame_number)>;
// Called on the analysing thread with each frame's result.
using ResultSink = std::function<void(const qv::PipelineResult& result)>;

struct CameraRun {
    std::unique_ptr<qv::FramePipeline> pipeline;
    FrameSource source;
    ResultSink sink;
    bool busy = false;
    std::atomic<std::uint64_t> analysed{0};
};

class CameraRig {
public:
    CameraRig(Workstation& station, int analysis) : station_(station), now_(analysis == 1) {}

    CameraRun& add(FrameSource source, bool busy, ResultSink sink = {})
    {
        qv::Camera camera;
        camera.name = "Bench " + std::to_string(runs_.size() + 1);
        camera.camera_type = "rtsp";
        camera.source = "rtsp://127.0.0.1/bench";
        station_.db.add_camera(camera);
        auto run = std::make_unique<CameraRun>();
        run->pipeline = std::make_unique<qv::FramePipeline>(
            camera, station_.db, std::make_unique<qv::FaceEngine>(bundled_models(), 0.6f, 0.5f));
        run->pipeline->set_motion_gated(now_);
        run->source = std::move(source);
        run->sink = std::move(sink);
        run->busy = busy;
        runs_.push_back(std::move(run));
        return *runs_.back();
    }

    // Runs every camera for `length`; returns the wall time it took.
    double run_for(std::chrono::steady_clock::duration length)
    {
        start_ = Clock::now();
        if (now_)
            run_through_pool(length);
        else
            run_thread_per_camera(length);
        return std::chrono::duration<double>(Clock::now() - start_).count();
    }

    Clock::time_point frame_time(std::int64_t frame_number) const
    {
        return start_ + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(static_cast<double>(frame_number) / kCameraFps));
    }
    const std::vector<std::unique_ptr<CameraRun>>& runs() const { return runs_; }

private:
    std::int64_t frame_number_now() const
    {
        return static_cast<std::int64_t>(std::chrono::duration<double>(Clock::now() - start_).count() * kCameraFps);
    }

    static bool analyse(CameraRun& run, const cv::Mat& frame)
    {
        const qv::PipelineResult result = run.pipeline->process(frame, true, false);
        run.analysed.fetch_add(1);
        if (run.sink)
            run.sink(result);
        return qv::camera_busy_after(result, *run.pipeline);
    }

    // Before: each camera takes its newest frame on its own thread and waits
    // for the next one when it is ahead of the camera.
    void run_thread_per_camera(Clock::duration length)
    {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (auto& run : runs_) {
            threads.emplace_back([&, run = run.get()] {
                std::int64_t last_frame = -1;
                while (!stop.load()) {
                    const std::int64_t frame_number = frame_number_now();
                    if (frame_number == last_frame) {
                        std::this_thread::sleep_until(frame_time(frame_number + 1));
                        continue;
                    }
                    last_frame = frame_number;
                    analyse(*run, run->source(frame_number));
                }
            });
        }
        std::this_thread::sleep_for(length);
        stop = true;
        for (auto& thread : threads)
            thread.join();
    }

    // Now: every camera hands its newest frame to the shared pool, as the
    // stream workers do, at the camera's rate.
    void run_through_pool(Clock::duration length)
    {
        qv::AnalysisPool pool(0, qv::default_number(qv::setting::kAnalysisIdleFps));
        std::vector<qv::AnalysisFeed> feeds;
        for (auto& run : runs_)
            feeds.push_back(pool.open_feed(run->pipeline->camera().name,
                                           [run = run.get()](const cv::Mat& frame, const QDateTime&) { return analyse(*run, frame); }));
        const auto end = start_ + length;
        for (std::int64_t frame_number = 0; Clock::now() < end; ++frame_number) {
            for (std::size_t i = 0; i < runs_.size(); ++i)
                feeds[i].submit(runs_[i]->source(frame_number), qv::now());
            std::this_thread::sleep_until(frame_time(frame_number + 1));
        }
        feeds.clear();
        pool.stop();
    }

    Workstation& station_;
    const bool now_;
    Clock::time_point start_;
    std::vector<std::unique_ptr<CameraRun>> runs_;
};

const cv::Mat& scene_at(std::int64_t frame_number)
{
    const auto& frames = scene_frames();
    return frames[static_cast<std::size_t>(frame_number) % frames.size()];
}

const cv::Mat& empty_room_at(std::int64_t frame_number)
{
    const auto& frames = empty_room_frames();
    return frames[static_cast<std::size_t>(frame_number) % frames.size()];
}

double recheck_for(int analysis) { return analysis == 1 ? 1.0 : 0.0; }

void BM_CamerasPerWorkstation(benchmark::State& state)
{
    const int cameras = static_cast<int>(state.range(0));
    const int analysis = static_cast<int>(state.range(1));
    scene_frames();
    for (auto _ : state) {
        Workstation station(recheck_for(analysis));
        CameraRig rig(station, analysis);
        std::atomic<std::uint64_t> busy_recognitions{0};
        for (int i = 0; i < cameras; ++i) {
            const bool busy = i < kBusyCameras;
            rig.add(busy ? FrameSource(scene_at) : FrameSource(empty_room_at), busy);
        }
        const double wall = rig.run_for(kRunTime);

        double busy_frames = 0, idle_frames = 0, recognitions = 0;
        for (const auto& run : rig.runs()) {
            (run->busy ? busy_frames : idle_frames) += static_cast<double>(run->analysed.load());
            if (run->busy)
                recognitions += static_cast<double>(run->pipeline->recognitions());
        }
        state.counters["busy_analysed_fps_per_camera"] = busy_frames / wall / kBusyCameras;
        state.counters["idle_analysed_fps_per_camera"] =
            cameras > kBusyCameras ? idle_frames / wall / (cameras - kBusyCameras) : 0.0;
        state.counters["recognitions_per_busy_frame"] = busy_frames > 0 ? recognitions / busy_frames : 0.0;
    }
}
BENCHMARK(BM_CamerasPerWorkstation)
    ->ArgNames({"cameras", "analysis"})
    ->ArgsProduct({{4, 8, 16}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_AppearanceToClockIn(benchmark::State& state)
{
    constexpr int kCameras = 8;
    const int analysis = static_cast<int>(state.range(0));
    scene_frames();
    const int walk_steps = static_cast<int>(kWalkSeconds * kCameraFps);
    for (auto _ : state) {
        Workstation station(recheck_for(analysis));
        CameraRig rig(station, analysis);
        std::mutex mutex;
        std::vector<double> latencies; // seconds from first appearance, per walker clocked in
        std::atomic<int> frames_with_track{0}, frames_with_identity{0}; // on the walkers' cameras

        for (int i = 0; i < kBusyCameras; ++i)
            rig.add(scene_at, true);
        const int walkers = static_cast<int>(std::size(kWalkers));
        for (int i = 0; i < kCameras - kBusyCameras; ++i) {
            if (i >= walkers) {
                rig.add(empty_room_at, false);
                continue;
            }
            // Walker i crosses camera i's view once, starting at its own time.
            auto walk = std::make_shared<std::vector<cv::Mat>>(walk_frames(kSource / "tests/fixtures/faces" / kWalkers[i]));
            const auto first_frame = static_cast<std::int64_t>((kFirstWalkAt + i * kWalkEvery) * kCameraFps);
            auto clocked_in = std::make_shared<bool>(false);
            rig.add(
                [walk, first_frame, walk_steps](std::int64_t frame_number) -> const cv::Mat& {
                    const std::int64_t step = frame_number - first_frame;
                    return step >= 0 && step < walk_steps ? (*walk)[static_cast<std::size_t>(step)]
                                                           : empty_room_at(frame_number);
                },
                false,
                [&, first_frame, clocked_in](const qv::PipelineResult& result) {
                    if (!result.tracks.empty())
                        ++frames_with_track;
                    for (const auto& track : result.tracks)
                        if (track.current_employee_id) {
                            ++frames_with_identity;
                            break;
                        }
                    if (*clocked_in)
                        return;
                    for (const auto& change : result.attendance) {
                        if (change.kind != qv::AttendanceChangeKind::ClockedIn)
                            continue;
                        *clocked_in = true;
                        const double seconds =
                            std::chrono::duration<double>(Clock::now() - rig.frame_time(first_frame)).count();
                        const std::lock_guard lock(mutex);
                        latencies.push_back(seconds);
                    }
                });
        }
        const auto length = std::chrono::duration<double>(kFirstWalkAt + walkers * kWalkEvery + 1.0);
        rig.run_for(std::chrono::duration_cast<Clock::duration>(length));

        const std::lock_guard lock(mutex);
        double sum = 0, worst = 0;
        for (const double seconds : latencies) {
            sum += seconds;
            worst = std::max(worst, seconds);
        }
        state.counters["walkers"] = walkers;
        state.counters["walker_frames_with_track"] = frames_with_track.load();
        state.counters["walker_frames_with_identity"] = frames_with_identity.load();
        state.counters["walkers_clocked_in"] = static_cast<double>(latencies.size());
        state.counters["appearance_to_clock_in_s"] = latencies.empty() ? -1.0 : sum / latencies.size();
        state.counters["appearance_to_clock_in_max_s"] = latencies.empty() ? -1.0 : worst;
    }
}
BENCHMARK(BM_AppearanceToClockIn)
    ->ArgName("analysis")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_IdleCameraCpu(benchmark::State& state)
{
    const int analysis = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Workstation station(recheck_for(analysis));
        CameraRig rig(station, analysis);
        rig.add(empty_room_at, false);
        const double cpu_before = process_cpu_seconds();
        const double wall = rig.run_for(std::chrono::seconds(10));
        const double cpu = process_cpu_seconds() - cpu_before;
        state.counters["idle_camera_cpu_percent_of_core"] = 100.0 * cpu / wall;
        state.counters["idle_analysed_fps"] = static_cast<double>(rig.runs().front()->analysed.load()) / wall;
    }
}
BENCHMARK(BM_IdleCameraCpu)->ArgName("analysis")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
