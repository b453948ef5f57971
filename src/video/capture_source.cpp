#include "video/capture_source.h"

#include "utils/log.h"
#include "video/no_signal_frame.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace qv {
namespace {

// Capture errors may quote the URL they were given: never with its password.
std::string scrubbed(std::string text, const std::string& source)
{
    const std::string masked = masked_source_url(source);
    if (source.empty() || masked == source)
        return text;
    for (auto at = text.find(source); at != std::string::npos; at = text.find(source, at + masked.size()))
        text.replace(at, source.size(), masked);
    return text;
}

OpenedSource failed(std::string message)
{
    OpenedSource result;
    result.error = std::move(message);
    return result;
}

OpenedSource open_synthetic(const Camera& camera, const ClassifiedSource& parsed)
{
    OpenedSource result;
    const cv::Size size = camera_frame_size(camera);
    result.synthetic =
        std::make_unique<SyntheticCCTVStream>(camera.id.value_or(1), parsed.scene_key, size.width, size.height);
    result.ok = true;
    return result;
}

std::string grabber_name(const Camera& camera, const std::string& masked_source)
{
    return "camera #" + (camera.id ? std::to_string(*camera.id) : std::string("-")) + " " + masked_source;
}

// Webcams and files: a read blocks until the device has a frame or fails at
// once, so there is no hung-read rule; failed reads are spaced like the
// worker's own retries.
GrabberOptions local_grabber_options(GrabbedFrameSink sink)
{
    GrabberOptions options;
    options.read_timeout = std::chrono::milliseconds(0);
    options.failure_sleep = std::chrono::milliseconds(50);
    options.sink = std::move(sink);
    return options;
}

OpenedSource grabbed(std::unique_ptr<cv::VideoCapture> capture, std::string name, GrabberOptions options)
{
    OpenedSource result;
    result.grabber = std::make_unique<FrameGrabber>(std::move(capture), std::move(name), std::move(options));
    result.ok = true;
    return result;
}

OpenedSource open_webcam(const Camera& camera, const ClassifiedSource& parsed, GrabbedFrameSink sink)
{
    const std::string label = parsed.webcam_index >= 0 ? std::to_string(parsed.webcam_index) : parsed.source;
    if (parsed.webcam_index < 0)
        return failed("Cannot open USB webcam #" + label);
#ifdef _WIN32
    constexpr int backend = cv::CAP_DSHOW;
#else
    constexpr int backend = cv::CAP_V4L2;
#endif
    try {
        auto capture = std::make_unique<cv::VideoCapture>(parsed.webcam_index, backend);
        if (!capture->isOpened())
            return failed("Cannot open USB webcam #" + label);
        const cv::Size size = camera_frame_size(camera);
        capture->set(cv::CAP_PROP_FRAME_WIDTH, size.width);
        capture->set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
        capture->set(cv::CAP_PROP_BUFFERSIZE, 1);
        return grabbed(std::move(capture), grabber_name(camera, "webcam #" + label),
                       local_grabber_options(std::move(sink)));
    } catch (const std::exception& error) {
        return failed("Webcam #" + label + " error: " + error.what());
    }
}

OpenedSource open_network(const Camera& camera, const ClassifiedSource& parsed, GrabbedFrameSink sink)
{
    const std::string masked = masked_source_url(parsed.source);
    const NetworkEndpoint endpoint = network_endpoint(parsed.source);
    if (!endpoint.host.empty() && !tcp_reachable(endpoint.host, endpoint.port, kReachabilityTimeoutMs))
        return failed("Host " + endpoint.host + ":" + std::to_string(endpoint.port) + " unreachable / offline");

    ensure_capture_options();
    const std::vector<int> timeouts{cv::CAP_PROP_OPEN_TIMEOUT_MSEC, kCaptureTimeoutMs, cv::CAP_PROP_READ_TIMEOUT_MSEC,
                                    kCaptureTimeoutMs};
    auto capture = std::make_unique<cv::VideoCapture>();
    try {
        // FFmpeg only. No other back-end here both reads network streams and
        // honours the time-outs: GStreamer held a camera that accepted the
        // connection and never answered for 25 s (and the program's exit with
        // it); V4L2, image sequences, MJPEG files and gphoto2 read no URLs.
        capture->open(parsed.source, cv::CAP_FFMPEG, timeouts);
    } catch (const std::exception& error) {
        log_line("StreamWorker", "Open with time-outs failed for " + masked + " (" + scrubbed(error.what(), parsed.source) +
                                     "); trying default settings");
        try {
            capture->open(parsed.source, cv::CAP_FFMPEG); // without the time-out parameters
        } catch (const std::exception& retry_error) {
            log_line("StreamWorker", "Open failed for " + masked + ": " + scrubbed(retry_error.what(), parsed.source));
        }
    }
    if (!capture->isOpened())
        return failed("Stream failed to open: verify credentials/path");
    try {
        capture->set(cv::CAP_PROP_BUFFERSIZE, 1);
    } catch (const std::exception&) {
        // Not every back-end has a buffer size; the grabber keeps only the newest frame anyway.
    }
    GrabberOptions options;
    options.read_timeout = std::chrono::milliseconds(kCaptureTimeoutMs);
    options.sink = std::move(sink);
    return grabbed(std::move(capture), grabber_name(camera, masked), std::move(options));
}

// A file is shown at its own frame rate, as a camera would deliver it.
double file_fps(cv::VideoCapture& capture, const Camera& camera)
{
    const double fps = capture.get(cv::CAP_PROP_FPS);
    if (fps >= 1.0 && fps <= 120.0)
        return fps;
    return camera.fps > 0 ? camera.fps : 25.0;
}

OpenedSource open_file(const Camera& camera, const ClassifiedSource& parsed, GrabbedFrameSink sink)
{
    try {
        auto capture = std::make_unique<cv::VideoCapture>(parsed.source);
        if (!capture->isOpened())
            return failed("Unable to open video source: " + masked_source_url(parsed.source));
        GrabberOptions options = local_grabber_options(std::move(sink));
        options.frame_interval = std::chrono::microseconds(std::llround(1e6 / file_fps(*capture, camera)));
        options.loop_at_end = is_camera_source_kind(camera.camera_type, CameraSourceKind::File); // files loop
        return grabbed(std::move(capture), grabber_name(camera, masked_source_url(parsed.source)), std::move(options));
    } catch (const std::exception& error) {
        return failed(std::string("File error: ") + error.what());
    }
}

} // namespace

void ensure_capture_options()
{
    static std::once_flag once;
    std::call_once(once, [] { ::setenv("OPENCV_FFMPEG_CAPTURE_OPTIONS", kFfmpegCaptureOptions, 1); });
}

OpenedSource open_capture_source(const Camera& camera, const ClassifiedSource& parsed, GrabbedFrameSink sink)
{
    switch (parsed.kind) {
    case CameraSourceKind::Synthetic:
        return open_synthetic(camera, parsed);
    case CameraSourceKind::Webcam:
        return open_webcam(camera, parsed, std::move(sink));
    case CameraSourceKind::Network:
        return open_network(camera, parsed, std::move(sink));
    case CameraSourceKind::File:
        break;
    }
    return open_file(camera, parsed, std::move(sink));
}

} // namespace qv
