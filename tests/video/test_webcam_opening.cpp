// How a USB webcam is opened, with no device on this machine: the device
// side of the open is replaced (the capture seam) by a stand-in that answers
// per back-end and notes every request. The learner asks for MJPG at
// 1280 x 720 and 30 fps, falls back to the default back-end, and names the
// webcam when neither opens it; the live cameras keep their own request.

#include "support/event_loop.h"
#include "support/stream_servers.h"
#include "video/capture_source.h"
#include "video/learner_video_worker.h"
#include "vision/test_face_support.h"

#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
constexpr int kPlatformApi = cv::CAP_DSHOW;
#else
constexpr int kPlatformApi = cv::CAP_V4L2;
#endif

// What the stand-in devices saw, shared with the test.
struct DeviceLog {
    std::mutex mutex;
    std::vector<int> apis_tried;
    std::map<int, double> requests; // property -> value, on the device that opened
};

// A webcam that opens on the given back-ends only and delivers grey frames.
class StandInWebcam : public cv::VideoCapture {
public:
    StandInWebcam(bool opens, DeviceLog& log) : opens_(opens), log_(log) {}
    bool isOpened() const override { return opens_ && !released_; }
    bool set(int property, double value) override
    {
        std::lock_guard lock(log_.mutex);
        log_.requests[property] = value;
        return true;
    }
    bool read(cv::OutputArray image) override
    {
        std::this_thread::sleep_for(33ms); // a 30 fps device
        cv::Mat(720, 1280, CV_8UC3, cv::Scalar(120, 120, 120)).copyTo(image);
        return !released_;
    }
    void release() override { released_ = true; }

private:
    bool opens_;
    std::atomic<bool> released_{false};
    DeviceLog& log_;
};

struct OpeningCase {
    const char* name;
    std::set<int> opening_apis; // back-ends on which the device opens
    std::vector<int> expected_apis;
    bool opens;
};

class WebcamOpening : public ::testing::TestWithParam<OpeningCase> {
protected:
    ScopedWebcamCaptureFactory factory_{[this](int index, int api) -> std::unique_ptr<cv::VideoCapture> {
        EXPECT_EQ(index, 2);
        {
            std::lock_guard lock(log_.mutex);
            log_.apis_tried.push_back(api);
        }
        return std::make_unique<StandInWebcam>(GetParam().opening_apis.count(api) > 0, log_);
    }};
    DeviceLog log_;
};

TEST_P(WebcamOpening, TheLearnerAsksForMjpg720pAt30FpsOnAnyBackEndAndNamesTheWebcamWhenNoneOpensIt)
{
    ensure_core_application();
    const OpeningCase& c = GetParam();
    LearnerVideoWorker worker(QStringLiteral("webcam_2"), bundled_models());
    std::mutex seen_mutex;
    std::vector<std::string> errors;
    std::size_t frames = 0;
    QObject::connect(
        &worker, &LearnerVideoWorker::error_occurred, &worker,
        [&](const QString& message) {
            std::lock_guard lock(seen_mutex);
            errors.push_back(message.toStdString());
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &LearnerVideoWorker::frame_ready, &worker,
        [&](const LearnerFrame&) {
            std::lock_guard lock(seen_mutex);
            ++frames;
            worker.frame_shown();
        },
        Qt::DirectConnection);
    worker.start();
    const auto settled = [&] {
        std::lock_guard lock(seen_mutex);
        return frames > 0 || !errors.empty();
    };
    ASSERT_TRUE(process_events_until(settled, 20s));
    worker.stop();
    ASSERT_TRUE(worker.wait(LearnerVideoWorker::kPageStopWaitMs + 3000));

    std::lock_guard lock(log_.mutex);
    EXPECT_EQ(log_.apis_tried, c.expected_apis);
    if (!c.opens) {
        EXPECT_EQ(errors, std::vector<std::string>{"Failed to open USB webcam #2"});
        EXPECT_TRUE(log_.requests.empty()) << "nothing is asked of a device that did not open";
        return;
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_GE(frames, 1u);
    EXPECT_EQ(log_.requests[cv::CAP_PROP_FOURCC], cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
    EXPECT_EQ(log_.requests[cv::CAP_PROP_FRAME_WIDTH], 1280);
    EXPECT_EQ(log_.requests[cv::CAP_PROP_FRAME_HEIGHT], 720);
    EXPECT_EQ(log_.requests[cv::CAP_PROP_FPS], 30);
    EXPECT_EQ(log_.requests[cv::CAP_PROP_BUFFERSIZE], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, WebcamOpening,
    ::testing::Values(OpeningCase{"PlatformBackEnd", {kPlatformApi}, {kPlatformApi}, true},
                      OpeningCase{"DefaultBackEndAfterThePlatformOne", {cv::CAP_ANY}, {kPlatformApi, cv::CAP_ANY}, true},
                      OpeningCase{"Neither", {}, {kPlatformApi, cv::CAP_ANY}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A live camera's webcam keeps its own request: the camera's size, no format
// or rate, and the platform back-end only.
TEST(LiveWebcamOpening, AsksForTheCamerasSizeOnThePlatformBackEndOnly)
{
    DeviceLog log;
    std::set<int> opening{kPlatformApi};
    ScopedWebcamCaptureFactory factory([&](int, int api) -> std::unique_ptr<cv::VideoCapture> {
        {
            std::lock_guard lock(log.mutex);
            log.apis_tried.push_back(api);
        }
        return std::make_unique<StandInWebcam>(opening.count(api) > 0, log);
    });
    Camera camera;
    camera.id = 4;
    camera.camera_type = "webcam";
    camera.source = "2";
    camera.width = 640;
    camera.height = 480;
    OpenedSource opened = open_capture_source(camera, classify_source(camera));
    ASSERT_TRUE(opened.ok) << opened.error;
    opened.grabber.reset();
    {
        std::lock_guard lock(log.mutex);
        EXPECT_EQ(log.apis_tried, std::vector<int>{kPlatformApi});
        EXPECT_EQ(log.requests.count(cv::CAP_PROP_FOURCC), 0u);
        EXPECT_EQ(log.requests.count(cv::CAP_PROP_FPS), 0u);
        EXPECT_EQ(log.requests[cv::CAP_PROP_FRAME_WIDTH], 640);
        EXPECT_EQ(log.requests[cv::CAP_PROP_FRAME_HEIGHT], 480);
        EXPECT_EQ(log.requests[cv::CAP_PROP_BUFFERSIZE], 1);
        log.apis_tried.clear();
    }
    opening.clear();
    const OpenedSource failed = open_capture_source(camera, classify_source(camera));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Cannot open USB webcam #2");
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.apis_tried, std::vector<int>{kPlatformApi});
}

} // namespace
} // namespace qv::test
