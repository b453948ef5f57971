/*
 * Reads a webcam, stream or file on its own thread, looks for the largest face in new frames,
 * estimates its pose and emits the raw and painted pictures together. run() builds the face
 * engine, opens the source and then polls the grabber by frame id until it is stopped, the source
 * finishes or the stream is lost. The grabber pointer is shared with stop(), so it is read and
 * replaced under grabber_mutex_. A counter of frames in flight holds back output while the
 * receiver lags.
 */
#include "video/learner_video_worker.h"

#include "utils/log.h"
#include "utils/stream_url.h"
#include "video/capture_source.h"
#include "video/frame_grabber.h"
#include "video/learner_overlay.h"
#include "video/source_url.h"
#include "vision/face_geometry.h"
#include "vision/head_pose.h"

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <exception>
#include <thread>

namespace qv {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kIdleSleep{3};
constexpr std::chrono::milliseconds kErrorSleep{10};
constexpr std::chrono::seconds kLostAfterSilence{3};

// A webcam index from "2", "webcam_2" (the text after the first "_"); -1 otherwise.
int webcam_index(const std::string& source)
{
    std::string digits = source;
    if (source.rfind("webcam_", 0) == 0)
        digits = source.substr(source.find('_') + 1);
    // The six-digit limit keeps std::stoi within int range, so it cannot throw. "webcam_2" gives
    // 2, while "webcam_", "-1" and "12.mp4" give -1 and are treated as a stream or file.
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

Camera learner_camera(const std::string& source, bool webcam)
{
    Camera camera;
    camera.source = source;
    camera.width = 1280;
    camera.height = 720;
    camera.fps = 30;
    const bool network = is_network_stream_url(source);
    const CameraSourceKind kind = webcam ? CameraSourceKind::Webcam : network ? CameraSourceKind::Network
                                                                              : CameraSourceKind::File;
    camera.camera_type = camera_source_kind_text(kind); // files loop, as on the live page
    return camera;
}

} // namespace

LearnerVideoWorker::LearnerVideoWorker(QString source, FaceModelPaths models, QObject* parent)
    : QThread(parent), source_(std::move(source)), models_(std::move(models))
{
    setObjectName(QStringLiteral("LearnerVideoWorker"));
}

LearnerVideoWorker::~LearnerVideoWorker()
{
    // A QThread must not be destroyed while it runs, so the destructor asks the loop to end and
    // blocks until run() has returned.
    stop();
    wait();
}

void LearnerVideoWorker::stop()
{
    running_ = false;
    // The pointer is copied under the lock and used outside it, so the worker is not kept waiting
    // for the mutex while the grabber stops. The copy also keeps the grabber alive if the worker
    // drops its own meanwhile.
    std::shared_ptr<FrameGrabber> grabber;
    {
        std::lock_guard lock(grabber_mutex_);
        grabber = grabber_;
    }
    if (grabber)
        grabber->stop();
}

bool LearnerVideoWorker::_init_capture()
{
    const std::string source = source_.trimmed().toStdString();
    OpenedSource opened;
    if (const int index = webcam_index(source); index >= 0) {
        // The studio wants a sharp 720p picture at a steady rate: compressed
        // frames from the device, and any back-end that opens it.
        WebcamRequest request;
        request.size = {1280, 720};
        request.fps = 30;
        request.mjpg = true;
        request.try_default_backend = true;
        opened = open_webcam_source(learner_camera(source, true), index, request);
        // Returns here with the device's own cause, so the general connection error below is not
        // emitted as well.
        if (!opened.ok || !opened.grabber) {
            const std::string text = "Failed to open USB webcam #" + std::to_string(index) +
                                     (opened.cause.empty() ? "" : ": " + opened.cause);
            log_line("LearnerWorker", text);
            emit error_occurred(QString::fromStdString(text));
            return false;
        }
    } else {
        const Camera camera = learner_camera(source, false);
        const ClassifiedSource parsed = classify_source(camera);
        if (parsed.kind != CameraSourceKind::Synthetic)
            opened = open_capture_source(camera, parsed);
    }
    if (!opened.ok || !opened.grabber) {
        emit error_occurred(QStringLiteral("Unable to connect to camera source:\n") +
                            QString::fromStdString(masked_source_url(source)));
        return false;
    }
    // From here on stop() can find the grabber and stop it.
    std::lock_guard lock(grabber_mutex_);
    grabber_ = std::move(opened.grabber);
    return true;
}

void LearnerVideoWorker::_release_grabber()
{
    std::shared_ptr<FrameGrabber> grabber;
    {
        std::lock_guard lock(grabber_mutex_);
        // Only the swap happens under the lock; joining the thread while holding it would block
        // stop() for as long as the join takes.
        grabber.swap(grabber_);
    }
    grabber.reset(); // joins the grabber thread, which releases the capture
}

std::vector<float> LearnerVideoWorker::largest_face(cv::FaceDetectorYN& detector, const cv::Mat& frame)
{
    if (frame.empty() || frame.cols <= 0)
        return {};
    // Keeps the frame's proportions, rounded down: 1280x720 gives 9/16 of kDetectionWidth. A very
    // wide, flat frame can fall below kMinFaceSide and is reported as having no face.
    const int height = frame.rows * kDetectionWidth / frame.cols;
    if (height < kMinFaceSide)
        return {};
    const cv::Size size(kDetectionWidth, height);
    cv::Mat scaled;
    cv::resize(frame, scaled, size);
    // The detector requires its input size to equal the image's, so it is set again whenever the
    // frame shape changes.
    if (detector.getInputSize() != size)
        detector.setInputSize(size);
    cv::Mat rows;
    detector.detect(scaled, rows);
    const int chosen = largest_face_row(rows);
    if (chosen < 0)
        return {};
    // Width and height get separate factors because the rounded height makes the vertical scale
    // differ slightly from the horizontal one. The returned row is in pixels of the original
    // frame.
    return rescale_detection_row(rows.ptr<float>(chosen), kDetectionRowValues,
                                 static_cast<double>(frame.cols) / kDetectionWidth,
                                 static_cast<double>(frame.rows) / height);
}

void LearnerVideoWorker::_process(const cv::Mat& frame, FaceEngine* engine)
{
    LearnerFrame out;
    out.raw = frame;
    // Without an engine or detector the face row stays empty, and the picture is emitted with the
    // reticle alone.
    if (engine && engine->detector())
        out.face_row = largest_face(*engine->detector(), frame);
    if (out.has_face()) {
        const FacePose pose = estimate_face_pose(out.face_row);
        out.yaw = pose.yaw;
        out.pitch = pose.pitch;
        out.label = QString::fromStdString(pose.label);
    }
    if (frames_in_flight_.load() >= kMaxFramesInFlight)
        return; // the page is behind: this frame is skipped, not queued
    // out.raw shares its pixels with the grabbed frame, so painting needs a deep copy to leave the
    // raw picture unmarked. Cloning after the check above spares skipped frames the copy.
    out.painted = frame.clone();
    paint_learner_overlay(out.painted, out.face_row, out.yaw, out.pitch, out.label.toStdString());
    // Counted before the signal goes out, so a slot that runs at once already finds this frame
    // included.
    frames_in_flight_.fetch_add(1);
    frames_emitted_.fetch_add(1);
    emit frame_ready(std::move(out));
}

void LearnerVideoWorker::run()
{
    running_ = true;
    std::unique_ptr<FaceEngine> engine;
    try {
        engine = std::make_unique<FaceEngine>(models_, default_conf_threshold(), default_cosine_threshold());
    } catch (const std::exception& error) {
        // A failed engine does not end the worker: the pointer stays null and frames are shown
        // without face detection.
        log_line("LearnerWorker", std::string("FaceEngine init error: ") + error.what());
    }
    // Loading the models can take a while, so a stop requested meanwhile is honoured before the
    // source is opened.
    if (!running_.load() || !_init_capture()) {
        _release_grabber();
        return;
    }
    std::shared_ptr<FrameGrabber> grabber;
    {
        std::lock_guard lock(grabber_mutex_);
        grabber = grabber_;
    }
    std::uint64_t last_id = 0;
    auto last_frame_at = SteadyClock::now();
    while (running_.load()) {
        if (!grabber || grabber->finished())
            break;
        try {
            auto [frame, id, captured_at] = grabber->get_latest_frame_and_id();
            if (!frame || id == last_id || frame->empty()) {
                // Both conditions must hold: enough failed reads and more than three seconds
                // without a new frame. A short burst of failures, or a slow source that does not
                // fail, keeps the loop going. The clock starts before the loop, so a source that
                // never delivers a first frame is covered too.
                if (grabber->read_failures() >= FrameGrabber::kLostAfterFailures &&
                    SteadyClock::now() - last_frame_at > kLostAfterSilence) {
                    emit error_occurred(QStringLiteral("Camera stream lost:\n") +
                                        QString::fromStdString(masked_source_url(source_.trimmed().toStdString())));
                    break;
                }
                std::this_thread::sleep_for(kIdleSleep);
                continue;
            }
            // Recorded before processing, so a frame that throws is logged once and not tried
            // again.
            last_id = id;
            last_frame_at = SteadyClock::now();
            _process(*frame, engine.get());
        } catch (const std::exception& error) {
            log_line("LearnerWorker", std::string("Loop exception: ") + error.what());
            std::this_thread::sleep_for(kErrorSleep);
        }
    }
    // Drops the loop's own reference first; otherwise the reset inside _release_grabber() would
    // leave the grabber alive and its thread not yet joined.
    grabber.reset();
    _release_grabber();
}

} // namespace qv
