// Memory while something stalls, measured as resident memory (/proc/self/statm):
//   WindowHeld: 8 file cameras at 1920x1080 25 fps run through the stream
//     manager into a receiver on this (the window's) thread, which is then
//     held for 10 s; the growth while held and the frames taken are reported.
//     Recording is off here: on this machine 8 re-encoded 1080p streams fill
//     their recorders' queues whatever the window does (the next case).
//   DiskStalled: one camera's recorder offered 1080p (or 4K) frames at 25 fps
//     for 30 s while its disk does not answer: the peak of its queue against
//     the byte cap, the growth of the process and the frames dropped.
// Use a Release build:
//   build/release/bench/memory_bench --benchmark_counters_tabular=true

#include "core_app_main.h"

#include "database/db_manager.h"
#include "storage/disk_status.h"
#include "storage/storage_manager.h"
#include "storage/video_recorder.h"
#include "video/multi_stream_manager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

double resident_mib()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / kMiB;
}

void run_events_for(std::chrono::milliseconds span)
{
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

cv::Mat busy_picture(int number, cv::Size size)
{
    cv::Mat frame(size, CV_8UC3);
    cv::randu(frame, 0, 255); // compresses badly, as a real scene with noise does
    cv::putText(frame, std::to_string(number), {100, 300}, cv::FONT_HERSHEY_SIMPLEX, 8, {255, 255, 255}, 12);
    return frame;
}

// A 2-second 1080p 25 fps clip for the file cameras to loop.
fs::path write_clip(const fs::path& folder)
{
    const fs::path clip = folder / "hall_1080p.mp4";
    const cv::Size size{1920, 1080};
    cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 25.0, size);
    for (int i = 0; i < 50; ++i)
        writer.write(busy_picture(i, size));
    return clip;
}

void BM_WindowHeld(benchmark::State& state)
{
    constexpr int kCameras = 8;
    QTemporaryDir folder;
    const fs::path root = folder.path().toStdString();
    const fs::path clip = write_clip(root);
    qv::DatabaseManager db((root / "bench.db").string());
    db.set_setting("storage_recording_enabled", "false");
    db.set_setting("storage_local_dir", (root / "recordings").string());
    for (int i = 0; i < kCameras; ++i) {
        qv::Camera camera;
        camera.name = "Hall " + std::to_string(i + 1);
        camera.source = clip.string();
        camera.camera_type = "file";
        camera.is_active = true;
        db.add_camera(camera);
    }
    qv::StorageManager storage(db);

    for (auto _ : state) {
        qv::MultiStreamManager manager(db, &storage);
        std::map<qint64, std::uint64_t> taken;
        QObject::connect(&manager, &qv::MultiStreamManager::frame_received,
                         [&](qint64 camera_id, const cv::Mat&, const std::vector<qv::Track>&) { ++taken[camera_id]; });
        manager.start_all_active_cameras(std::nullopt);
        const auto started = Clock::now();
        while (taken.size() < std::size_t(kCameras) && Clock::now() - started < std::chrono::seconds(60))
            run_events_for(std::chrono::milliseconds(100));
        run_events_for(std::chrono::seconds(3)); // steady state
        std::uint64_t before_hold = 0;
        for (const auto& [id, count] : taken)
            before_hold += count;
        const double resident_before = resident_mib();

        std::this_thread::sleep_for(std::chrono::seconds(10)); // the window is busy elsewhere
        const double resident_held = resident_mib();
        run_events_for(std::chrono::seconds(2));
        std::uint64_t after_hold = 0;
        for (const auto& [id, count] : taken)
            after_hold += count;

        state.counters["cameras_delivering"] = double(taken.size());
        state.counters["resident_before_mib"] = resident_before;
        state.counters["growth_while_held_mib"] = resident_held - resident_before;
        state.counters["frames_taken_after_hold"] = double(after_hold - before_hold);
        manager.stop_all();
    }
}
BENCHMARK(BM_WindowHeld)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A disk that does not answer: the recorder's thread waits in its first
// quota check until released.
class StalledDisk final : public qv::DiskStatusSource {
public:
    std::optional<qv::DiskSpace> query(const fs::path&, std::string*) const override
    {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return released; });
        return qv::DiskSpace{std::uint64_t{1000} << 30, std::uint64_t{10} << 30, std::uint64_t{990} << 30};
    }
    void release()
    {
        const std::lock_guard lock(mutex_);
        released = true;
        released_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool released = false;
};

void BM_DiskStalled(benchmark::State& state)
{
    const cv::Size size{int(state.range(0)), int(state.range(1))};
    QTemporaryDir folder;
    const fs::path root = folder.path().toStdString();
    qv::DatabaseManager db((root / "bench.db").string());
    db.set_setting("storage_local_dir", (root / "recordings").string());
    const auto disk = std::make_shared<StalledDisk>();
    qv::StorageManager storage(db, disk);
    const std::size_t cap = storage.config().recorder_queue_bytes();
    const cv::Mat picture = busy_picture(0, size);

    for (auto _ : state) {
        const auto recorder = storage.get_recorder(1, "Dock");
        recorder->start(25.0, size);
        const double resident_before = resident_mib();
        double resident_peak = resident_before;
        std::size_t queued_peak = 0;
        auto next = Clock::now();
        for (int frame = 0; frame < 30 * 25; ++frame) { // 30 s at 25 fps
            recorder->submit_frame(picture);
            queued_peak = std::max(queued_peak, recorder->queued_bytes());
            if (frame % 25 == 0)
                resident_peak = std::max(resident_peak, resident_mib());
            next += std::chrono::milliseconds(40);
            std::this_thread::sleep_until(next);
        }
        state.counters["queue_cap_mib"] = double(cap) / kMiB;
        state.counters["queued_peak_mib"] = double(queued_peak) / kMiB;
        state.counters["growth_mib"] = resident_peak - resident_before;
        state.counters["frames_dropped"] = double(recorder->dropped_frames());
        disk->release();
        recorder->stop();
    }
}
BENCHMARK(BM_DiskStalled)->Args({1920, 1080})->Args({3840, 2160})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return qv::bench::run_with_core_application(argc, argv); }
