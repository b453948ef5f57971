// Face engine costs on 1280 x 720 frames: the whole per-frame path against the
// bare detector + recogniser calls it wraps, and matching one face against
// galleries of growing size. Use a Release build:
//   build-rel/bench/face_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "vision/face_engine.h"
#include "vision/face_geometry.h"
#include "vision/face_matching.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <memory>

namespace {

const std::filesystem::path kSource = QV_SOURCE_DIR;

qv::FaceModelPaths bundled_models()
{
    const auto dir = kSource / "assets" / "models";
    return {dir / "face_detection_yunet.onnx", dir / "face_recognition_mobilefacenet.onnx"};
}

// A plain 1280 x 720 frame with `faces` fixture portraits (300 x 300) side by side.
cv::Mat frame_with_faces(int faces)
{
    static const char* const photos[] = {"london_001_neutral.jpg", "london_004_neutral.jpg",
                                         "london_030_smiling.jpg", "lisa_session2_b.jpg"};
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(128, 128, 128));
    for (int i = 0; i < faces; ++i) {
        cv::Mat photo = cv::imread((kSource / "tests/fixtures/faces" / photos[i]).string());
        cv::resize(photo, photo, cv::Size(300, 300), 0, 0, cv::INTER_AREA);
        photo.copyTo(frame(cv::Rect(20 + i * 315, 200, 300, 300)));
    }
    return frame;
}

qv::FaceEngine& engine()
{
    static qv::FaceEngine instance(bundled_models(), 0.6f, 0.5f);
    return instance;
}

std::vector<qv::GalleryEntry> small_gallery()
{
    std::vector<qv::GalleryEntry> gallery;
    cv::RNG rng(1);
    for (int id = 1; id <= 10; ++id) {
        cv::Mat vectors(3, 128, CV_32F);
        rng.fill(vectors, cv::RNG::NORMAL, 0, 1);
        gallery.push_back({id, "Person " + std::to_string(id), vectors, 1});
    }
    return gallery;
}

void BM_DetectAndRecognize(benchmark::State& state)
{
    const cv::Mat frame = frame_with_faces(static_cast<int>(state.range(0)));
    const auto gallery = small_gallery();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto faces = engine().detect_and_recognize(frame, gallery);
        found = faces.size();
        benchmark::DoNotOptimize(faces.data());
    }
    state.counters["faces_found"] = static_cast<double>(found);
}
BENCHMARK(BM_DetectAndRecognize)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The same frames through the models alone: downscale, detect, align + feature per row.
void BM_BareModelCalls(benchmark::State& state)
{
    const cv::Mat frame = frame_with_faces(static_cast<int>(state.range(0)));
    auto& detector = engine().detector();
    auto& recognizer = engine().recognizer();
    const auto working = qv::working_size_for(frame.size());
    detector->setInputSize(working.size);
    for (auto _ : state) {
        cv::Mat small, rows;
        cv::resize(frame, small, working.size);
        detector->detect(small, rows);
        for (int r = 0; r < rows.rows; ++r) {
            cv::Mat aligned, feature;
            recognizer->alignCrop(small, rows.row(r), aligned);
            recognizer->feature(aligned, feature);
            benchmark::DoNotOptimize(feature.data);
        }
    }
}
BENCHMARK(BM_BareModelCalls)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// N enrolled vectors, 4 per person, and one query face.
struct MatchSetup {
    std::vector<qv::GalleryEntry> gallery;
    cv::Mat query = cv::Mat(1, 128, CV_32F);

    explicit MatchSetup(int vectors)
    {
        cv::RNG rng(2);
        for (int person = 0; person < vectors / 4; ++person) {
            cv::Mat rows(4, 128, CV_32F);
            rng.fill(rows, cv::RNG::NORMAL, 0, 1);
            gallery.push_back({person + 1, "P", rows, 1});
        }
        rng.fill(query, cv::RNG::NORMAL, 0, 1);
    }
};

// One face against N enrolled vectors: the per-frame "same gallery?" check,
// the similarity pass, per-person best and the decision.
void BM_MatchOneFace(benchmark::State& state)
{
    const MatchSetup setup(static_cast<int>(state.range(0)));
    qv::EnrolledMatrix matrix;
    matrix.ensure_built_from(setup.gallery);
    for (auto _ : state) {
        matrix.ensure_built_from(setup.gallery);
        const auto decision = qv::decide_match(matrix.person_similarities(setup.query), 0.5f);
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(BM_MatchOneFace)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The same similarities by OpenCV's matrix product (cv::gemm over the unit
// rows), as matching worked before: the reference for the pass above.
void BM_MatchOneFaceByMatrixProduct(benchmark::State& state)
{
    const MatchSetup setup(static_cast<int>(state.range(0)));
    std::vector<cv::Mat> blocks;
    std::vector<int> owners;
    for (std::size_t p = 0; p < setup.gallery.size(); ++p) {
        cv::Mat block = setup.gallery[p].vectors.clone();
        for (int r = 0; r < block.rows; ++r) {
            cv::Mat row = block.row(r);
            row /= (cv::norm(row) + 1e-9);
            owners.push_back(static_cast<int>(p));
        }
        blocks.push_back(block);
    }
    cv::Mat rows;
    cv::vconcat(blocks, rows);
    for (auto _ : state) {
        cv::Mat query = setup.query / (cv::norm(setup.query) + 1e-9);
        cv::Mat similarities;
        cv::gemm(rows, query, 1.0, cv::noArray(), 0.0, similarities, cv::GEMM_2_T);
        std::vector<float> best(setup.gallery.size(), -1.0f);
        for (int r = 0; r < similarities.rows; ++r)
            best[owners[r]] = std::max(best[owners[r]], similarities.at<float>(r));
        const auto decision = qv::decide_match(best, 0.5f);
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(BM_MatchOneFaceByMatrixProduct)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
