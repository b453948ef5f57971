// What clock evidence costs: the quality gate on an analysed face (measure
// and judge), the face picture's encode, and a clock-in with its evidence
// (picture written and flushed, row inserted) against one without.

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

#include <filesystem>

namespace {

// A 1280 x 720 frame with a fixture face about 120 px high.
struct FaceFrame {
    cv::Mat frame{720, 1280, CV_8UC3, cv::Scalar(128, 128, 128)};
    qv::DetectedFace face;

    FaceFrame()
    {
        cv::Mat photo = cv::imread(std::string(QV_SOURCE_DIR) + "/tests/fixtures/faces/london_030_neutral.jpg");
        cv::resize(photo, photo, {}, 0.5, 0.5, cv::INTER_AREA);
        photo.copyTo(frame(cv::Rect({400, 100}, photo.size())));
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
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = qv::face_picture_jpeg(input.frame, input.face.bbox).size();
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FacePicture)->Unit(benchmark::kMicrosecond);

// One clock-in per iteration (a new person each time), with or without evidence.
void BM_ClockIn(benchmark::State& state)
{
    const bool with_evidence = state.range(0) != 0;
    QTemporaryDir dir(QDir::tempPath() + "/qv-bench-XXXXXX");
    qv::DatabaseManager db(std::filesystem::path(dir.path().toStdString()) / "bench.db");
    auto clock = std::make_shared<qv::ManualClock>(QDateTime(QDate(2026, 12, 2), QTime(8, 55)));
    qv::ScopedClock scoped(clock);
    const FaceFrame input;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qv::Statement(db.get_connection(),
                      "INSERT INTO employees (code, name, department, created_at) VALUES (?, 'B', 'Ops', '')")
            .bind_all("B" + std::to_string(++n))
            .run();
        const std::int64_t person = sqlite3_last_insert_rowid(db.get_connection());
        state.ResumeTiming();
        const qv::EvidenceSource evidence = [&] {
            qv::ClockEvidence made;
            made.picture_jpeg = qv::face_picture_jpeg(input.frame, input.face.bbox);
            return made;
        };
        const qv::EvidenceSource* source = with_evidence ? &evidence : nullptr;
        if (with_evidence)
            benchmark::DoNotOptimize(db.record_camera_sighting(person, "Bench", std::nullopt, std::nullopt, 1, source));
        else
            benchmark::DoNotOptimize(db.record_employee_sighting(person, "Bench"));
    }
}
BENCHMARK(BM_ClockIn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
