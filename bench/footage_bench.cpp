// The footage archive at scale: 10,000 chunk files in the cam_/day layout.
// Indexing them from scratch on the scan worker while the user-interface
// thread runs its event loop (its longest stall is measured with a 10 ms
// timer, and it pulls one camera-day every second as the page does while a
// scan adds rows), and the pull of one camera-day of 288 segments.

#include "core_app_main.h"
#include "database/db_manager.h"
#include "storage/archive_scan_worker.h"
#include "storage/footage_clips.h"
#include "storage/fragmented_mp4_writer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>

#include <opencv2/core.hpp>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr int kCameras = 4;
constexpr int kDays = 9;
constexpr int kChunksPerDay = 288; // five-minute chunks
// Nine full days would be 4 x 9 x 288 = 10,368 files. Eight days take 9,216, so the ninth holds
// 784: cameras 1 and 2 are full, camera 3 has 208 chunks and camera 4 none.
constexpr int kFiles = 10'000;     // the last day is not full

// Building this copies all the files, so one instance serves both benchmarks; only the databases
// are made anew.
struct Archive {
    QTemporaryDir dir{QDir::tempPath() + "/qv-footage-bench-XXXXXX"};
    fs::path root;
    std::vector<std::int64_t> cameras;

    Archive()
    {
        root = fs::path(dir.path().toStdString()) / "archive";
        const fs::path sample = fs::path(dir.path().toStdString()) / "sample.mp4";
        {
            // The block ends the writer's life before the sample is copied. Five frames at 0, 200,
            // ... 800 ms, each lasting 200 ms at 5 frames a second, end at the 1000 ms given to
            // finish().
            qv::FragmentedMp4Writer writer(sample, {160, 120}, 5.0);
            cv::Mat frame(120, 160, CV_8UC3);
            for (int i = 0; i < 5; ++i) {
                cv::randu(frame, 0, 255);
                writer.write(frame, i * 200);
            }
            writer.finish(1000);
        }
        int written = 0;
        // Each loop repeats the file limit, so reaching it ends all three.
        for (int day = 0; day < kDays && written < kFiles; ++day)
            for (int camera = 1; camera <= kCameras && written < kFiles; ++camera)
                for (int chunk = 0; chunk < kChunksPerDay && written < kFiles; ++chunk, ++written) {
                    const std::string date = QDate(2026, 3, 1).addDays(day).toString(Qt::ISODate).toStdString();
                    // Chunk 1 starts at 000500 and chunk 287 at 235500, the last of the day.
                    const std::string time = QTime(0, 0).addSecs(chunk * 300).toString("HHmmss").toStdString();
                    const std::string name = "Cam" + std::to_string(camera);
                    const fs::path folder = root / ("cam_" + std::to_string(camera) + "_" + name) / date;
                    fs::create_directories(folder);
                    // Every file has the sample's content; only the path tells them apart, as in
                    // cam_1_Cam1/2026-03-02/Cam1_2026-03-02_000500.mp4.
                    fs::copy_file(sample, folder / (name + "_" + date + "_" + time + ".mp4"));
                }
    }

    // Needs a name not used before, or the cameras would be added to an existing file. They are
    // added in the order of the folder numbers, with the names the folders carry.
    std::unique_ptr<qv::DatabaseManager> fresh_database(const std::string& name)
    {
        auto db = std::make_unique<qv::DatabaseManager>(fs::path(dir.path().toStdString()) / name);
        for (int camera = 1; camera <= kCameras; ++camera) {
            qv::Camera record;
            record.name = "Cam" + std::to_string(camera);
            record.source = "synthetic:office_desk";
            db->add_camera(record);
        }
        return db;
    }
};

Archive& archive()
{
    static Archive instance;
    return instance;
}

// The second day is a full one, so camera 1 has all 288 chunks on it.
qv::PullRequest camera_day()
{
    return {1, "Camera #1: Cam1 (SYNTHETIC)", "2026-03-02", 0, qv::kLastSecondOfDay};
}

void BM_IndexArchiveFromScratch(benchmark::State& state)
{
    Archive& files = archive();
    int run = 0;
    for (auto _ : state) {
        // A new file for each run, so no chunk is indexed beforehand.
        auto db = files.fresh_database("index-" + std::to_string(run++) + ".db");
        qv::ArchiveScanWorker worker(*db, [] { return std::set<fs::path>{}; });
        QEventLoop loop;
        qv::ArchiveScanReport report;
        // With the loop as context object, the handler runs on this thread even when the signal
        // comes from another, so report needs no lock.
        QObject::connect(&worker, &qv::ArchiveScanWorker::finished, &loop, [&](const qv::ArchiveScanReport& r) {
            report = r;
            loop.quit();
        });
        // The page refreshes its clips at most once a second while rows come in.
        QElapsedTimer since_pull;
        since_pull.start();
        // The pull runs on this thread too, so its time can show up as a stall in the probe below.
        QObject::connect(&worker, &qv::ArchiveScanWorker::progress, &loop, [&](int, int, int) {
            if (since_pull.elapsed() >= 1000) {
                benchmark::DoNotOptimize(qv::pull_clips(*db, camera_day(), files.root));
                since_pull.restart();
            }
        });
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(10);
        QElapsedTimer since_tick;
        qint64 longest_stall_ms = 0;
        QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
            // restart() returns the time since the last tick and begins the next span; taking off
            // the 10 ms interval leaves the delay. A tick 35 ms after the last counts as a 25 ms
            // stall.
            longest_stall_ms = std::max(longest_stall_ms, since_tick.restart() - 10);
        });
        QElapsedTimer took;
        took.start();
        // Started right before the probe, so the setup above does not count as a stall.
        since_tick.start();
        probe.start();
        // Comes after all the connections, so no signal is missed. The loop below then runs until
        // the finished handler quits it.
        worker.start(files.root);
        loop.exec();
        // The benchmark reports this time, which leaves out creating the database and connecting
        // the signals.
        state.SetIterationTime(took.elapsed() / 1000.0);
        state.counters["files_indexed"] = report.indexed;
        state.counters["longest_ui_stall_ms"] = static_cast<double>(longest_stall_ms);
        state.counters["index_seconds"] = took.elapsed() / 1000.0;
    }
}
BENCHMARK(BM_IndexArchiveFromScratch)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_PullOneCameraDay(benchmark::State& state)
{
    Archive& files = archive();
    auto db = files.fresh_database("pull.db");
    // Fills the index before the timed loop, so only the pulls are measured.
    qv::scan_archive(*db, files.root);
    std::size_t segments = 0;
    for (auto _ : state) {
        const qv::PullResult result = qv::pull_clips(*db, camera_day(), files.root);
        segments = result.real.size();
        benchmark::DoNotOptimize(segments);
    }
    state.counters["segments"] = static_cast<double>(segments);
    // The size of the index that the day's segments are picked from.
    state.counters["rows_in_index"] = static_cast<double>(db->get_recordings().size());
}
BENCHMARK(BM_PullOneCameraDay)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return qv::bench::run_with_core_application(argc, argv); }
