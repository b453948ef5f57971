// The chunk writer against OpenCV's writer on the same 1280x720 frames at
// 25 fps, same codec (MPEG-4 Part 2, "mp4v"): CPU per frame, file size per
// minute of video, and the picture quality each keeps (PSNR of the decoded
// file against the frames written). Two contents: the synthetic office scene
// as drawn (flat colours), and the same scene with a camera sensor's grain
// (Gaussian noise, sigma 4), which is what real cameras deliver.

#include "storage/fragmented_mp4_writer.h"
#include "vision/synthetic_stream.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <filesystem>
#include <sys/resource.h>

namespace {
namespace fs = std::filesystem;

constexpr int kFrames = 250; // 10 s at 25 fps
constexpr double kFps = 25.0;

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<cv::Mat> make_frames(bool grain)
{
    qv::SyntheticCCTVStream scene(1, "office_workstation", 1280, 720);
    cv::RNG rng(7);
    std::vector<cv::Mat> made;
    for (int i = 0; i < kFrames; ++i) {
        cv::Mat frame = scene.get_frame().clone();
        if (grain) {
            cv::Mat noise(frame.size(), CV_16SC3);
            rng.fill(noise, cv::RNG::NORMAL, 0, 4);
            cv::Mat noisy;
            frame.convertTo(noisy, CV_16SC3);
            noisy += noise;
            noisy.convertTo(frame, CV_8UC3);
        }
        made.push_back(frame);
    }
    return made;
}

const std::vector<cv::Mat>* current_frames = nullptr;

const std::vector<cv::Mat>& scene_frames(bool grain)
{
    static const std::vector<cv::Mat> clean = make_frames(false);
    static const std::vector<cv::Mat> grainy = make_frames(true);
    current_frames = grain ? &grainy : &clean;
    return *current_frames;
}

const std::vector<cv::Mat>& scene_frames() { return *current_frames; }

double mean_psnr(const fs::path& file)
{
    cv::VideoCapture capture(file.string(), cv::CAP_FFMPEG);
    double total = 0;
    int count = 0;
    cv::Mat frame;
    while (count < kFrames && capture.read(frame))
        total += cv::PSNR(frame, scene_frames()[count++]);
    return count ? total / count : 0.0;
}

void report(benchmark::State& state, const fs::path& file, double cpu)
{
    state.counters["cpu_ms_per_frame"] = cpu * 1000.0 / kFrames;
    state.counters["mib_per_minute"] = fs::file_size(file) / (kFrames / kFps) * 60.0 / (1 << 20);
    state.counters["psnr_db"] = mean_psnr(file);
}

// Times write_file(frames, path) on the benchmark's content and reports its figures.
template <typename WriteFile>
void measure_writer(benchmark::State& state, WriteFile write_file)
{
    const auto& frames = scene_frames(state.range(0) != 0);
    QTemporaryDir dir(QDir::tempPath() + "/qv-writer-bench-XXXXXX");
    const fs::path file = fs::path(dir.path().toStdString()) / "chunk.mp4";
    for (auto _ : state) {
        fs::remove(file);
        const double start = cpu_seconds();
        write_file(frames, file);
        report(state, file, cpu_seconds() - start);
    }
}

void BM_FragmentedMp4Writer(benchmark::State& state)
{
    measure_writer(state, [](const std::vector<cv::Mat>& frames, const fs::path& file) {
        qv::FragmentedMp4Writer writer(file, frames[0].size(), kFps);
        for (int i = 0; i < kFrames; ++i)
            writer.write(frames[i], static_cast<std::int64_t>(i * 1000 / kFps));
        writer.finish(static_cast<std::int64_t>(kFrames * 1000 / kFps));
    });
}
BENCHMARK(BM_FragmentedMp4Writer)->ArgName("grain")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvWriter(benchmark::State& state)
{
    measure_writer(state, [](const std::vector<cv::Mat>& frames, const fs::path& file) {
        cv::VideoWriter writer(file.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), kFps,
                               frames[0].size());
        for (const cv::Mat& frame : frames)
            writer.write(frame);
        writer.release();
    });
}
BENCHMARK(BM_OpenCvWriter)->ArgName("grain")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
