// What clock evidence costs: the quality gate on an analysed face (measure
// and judge), the face picture's encode, a clock-in with its evidence
// (picture written and flushed, row inserted) against one without, and how
// long four cameras clocking people in at once hold the write lock.

#include "attendance/attendance_ledger.h"
#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "utils/clock.h"
#include "video/face_picture.h"
#include "video/face_quality_gate.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A 1280 x 720 frame with a fixture face about 120 px high.
struct FaceFrame {
    // cv::Mat takes rows first: 720 high, 1280 wide.
    cv::Mat frame{720, 1280, CV_8UC3, cv::Scalar(128, 128, 128)};
    qv::DetectedFace face;

    FaceFrame()
    {
        // A picture that cannot be read gives an empty Mat, and the resize below then throws.
        cv::Mat photo = cv::imread(std::string(QV_SOURCE_DIR) + "/tests/fixtures/faces/london_030_neutral.jpg");
        cv::resize(photo, photo, {}, 0.5, 0.5, cv::INTER_AREA);
        // The region is a view into the frame, so the copy lands in the frame's own pixels. The
        // halved photo must fit right of x = 400 and below y = 100.
        photo.copyTo(frame(cv::Rect({400, 100}, photo.size())));
        // The box is set by hand, so no detector runs: offset (70, 60) within the pasted photo,
        // from (470, 160) to (580, 285) in the frame.
        face.bbox = cv::Rect(400 + 70, 100 + 60, 110, 125);
        face.score = 0.99f;
    }
};

void BM_QualityGate(benchmark::State& state)
{
    const FaceFrame input;
    const qv::FaceQualityLimits limits{48, 40.0, 0.8, 35, 30};
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::judge_face_quality(qv::measure_face_quality(input.frame, input.face), limits));
}
BENCHMARK(BM_QualityGate)->Unit(benchmark::kMicrosecond);

void BM_FacePicture(benchmark::State& state)
{
    const FaceFrame input;
    // Keeps the size from the last pass; the input is the same on each.
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = qv::face_picture_jpeg(input.frame, input.face.bbox).size();
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FacePicture)->Unit(benchmark::kMicrosecond);

// One clock-in per iteration (a new person each time), with or without evidence.
void BM_ClockIn(benchmark::State& state)
{
    // Arg(0) goes through record_sighting and Arg(1) through record_camera_sighting, so the gap
    // between them holds every difference between those two calls, not the picture alone.
    const bool with_evidence = state.range(0) != 0;
    QTemporaryDir dir(QDir::tempPath() + "/qv-bench-XXXXXX");
    qv::DatabaseManager db(std::filesystem::path(dir.path().toStdString()) / "bench.db");
    auto clock = std::make_shared<qv::ManualClock>(QDateTime(QDate(2026, 12, 2), QTime(8, 55)));
    qv::ScopedClock scoped(clock);
    qv::AttendanceLedger ledger(db);
    const FaceFrame input;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The employee row is added with timing paused. The growing n gives each person a new
        // code, so each timed call is that person's first sighting.
        qv::Statement(db.get_connection(),
                      "INSERT INTO employees (code, name, department, created_at) VALUES (?, 'B', 'Ops', '')")
            .bind_all("B" + std::to_string(++n))
            .run();
        const std::int64_t person = sqlite3_last_insert_rowid(db.get_connection());
        state.ResumeTiming();
        // Building the lambda encodes nothing; the JPEG is made when the ledger calls it, so its
        // cost counts only then.
        const qv::EvidenceSource evidence = [&] {
            qv::ClockEvidence made;
            made.picture_jpeg = qv::face_picture_jpeg(input.frame, input.face.bbox);
            return made;
        };
        if (with_evidence)
            benchmark::DoNotOptimize(ledger.record_camera_sighting(person, qv::now(), {"Bench"}, &evidence));
        else
            benchmark::DoNotOptimize(ledger.record_sighting(person, "Bench"));
    }
}
// The fixed count grows both databases to the same 200 people, which keeps the two variants
// comparable.
BENCHMARK(BM_ClockIn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

// The write lock's hold time per clock-in, from "BEGIN IMMEDIATE" done (the
// lock is ours) to "COMMIT" done, seen through SQLite's statement profile on
// each camera's own connection, so the ledger code is measured untouched.
class LockHoldTimes {
public:
    // SQLite keeps the pointer to this object, so it must outlive the last traced statement. A
    // connection holds one trace callback; a later sqlite3_trace_v2 call on it replaces this one.
    void watch(sqlite3* connection) { sqlite3_trace_v2(connection, SQLITE_TRACE_PROFILE, &LockHoldTimes::on_statement, this); }
    // Sorts in place under the lock and returns a copy, ready for percentile().
    std::vector<double> sorted_ms()
    {
        std::lock_guard lock(mutex_);
        std::sort(held_ms_.begin(), held_ms_.end());
        return held_ms_;
    }

private:
    // SQLite calls this on the thread running the statement, as the statement finishes, so the
    // clock read here marks its end. A transaction that is rolled back adds no sample.
    static int on_statement(unsigned, void* self, void* statement, void*)
    {
        // One start time per thread, as the cameras' transactions overlap and a shared one would
        // be overwritten. BEGIN IMMEDIATE done at 10.0 ms and COMMIT done at 12.5 ms record 2.5
        // ms.
        static thread_local std::chrono::steady_clock::time_point taken;
        // The match is on the exact, case-sensitive start of the SQL. A COMMIT closing a plain
        // BEGIN would be measured from an older start, so watched connections must open with BEGIN
        // IMMEDIATE.
        const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        const auto at = std::chrono::steady_clock::now();
        if (sql.starts_with("BEGIN IMMEDIATE")) {
            taken = at;
        } else if (sql.starts_with("COMMIT")) {
            auto* times = static_cast<LockHoldTimes*>(self);
            // All camera threads append to the same vector.
            std::lock_guard lock(times->mutex_);
            times->held_ms_.push_back(std::chrono::duration<double, std::milli>(at - taken).count());
        }
        return 0;
    }

    std::mutex mutex_;
    std::vector<double> held_ms_;
};

// Takes the element at p times the size, rounded down and capped at the last. With 400 samples,
// 0.50 reads index 200 and 0.99 index 396; no samples give 0. The input must be sorted ascending.
double percentile(const std::vector<double>& sorted, double p)
{
    return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

constexpr int kCameras = 4;
constexpr int kClockInsPerCamera = 100;

void BM_ClockInLockHold(benchmark::State& state)
{
    QTemporaryDir dir(QDir::tempPath() + "/qv-bench-XXXXXX");
    qv::DatabaseManager db(std::filesystem::path(dir.path().toStdString()) / "bench.db");
    auto clock = std::make_shared<qv::ManualClock>(QDateTime(QDate(2026, 12, 2), QTime(8, 55)));
    qv::ScopedClock scoped(clock);
    const FaceFrame input;
    LockHoldTimes times;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::int64_t> people;
        // 400 people, inserted before the threads start and outside the timing.
        for (int i = 0; i < kCameras * kClockInsPerCamera; ++i) {
            qv::Statement(db.get_connection(),
                          "INSERT INTO employees (code, name, department, created_at) VALUES (?, 'B', 'Ops', '')")
                .bind_all("L" + std::to_string(++n))
                .run();
            people.push_back(sqlite3_last_insert_rowid(db.get_connection()));
        }
        state.ResumeTiming();
        std::vector<std::thread> cameras;
        for (int c = 0; c < kCameras; ++c)
            cameras.emplace_back([&, c] {
                // Called on the camera's thread to trace the connection that thread uses, which
                // leaves the setup inserts above unmeasured.
                times.watch(db.get_connection());
                qv::AttendanceLedger ledger(db);
                const qv::EvidenceSource evidence = [&] {
                    qv::ClockEvidence made;
                    made.picture_jpeg = qv::face_picture_jpeg(input.frame, input.face.bbox);
                    return made;
                };
                // Cameras take every fourth person: camera 1 gets 1, 5, ... 397. Each has 100
                // people and none is shared, so they compete for the lock and not for a row.
                for (int i = c; i < static_cast<int>(people.size()); i += kCameras)
                    ledger.record_camera_sighting(people[i], qv::now(), {"CAM " + std::to_string(c)}, &evidence);
            });
        // The threads use people and input by reference, so they must end before the pass does and
        // before the times are read.
        for (auto& camera : cameras)
            camera.join();
    }
    const std::vector<double> held = times.sorted_ms();
    // Counts the COMMITs seen, not the calls made.
    state.counters["clock_ins"] = static_cast<double>(held.size());
    state.counters["hold_p50_ms"] = percentile(held, 0.50);
    state.counters["hold_p99_ms"] = percentile(held, 0.99);
}
// Wall time, because the work is in the camera threads while this one mostly waits in join().
BENCHMARK(BM_ClockInLockHold)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
