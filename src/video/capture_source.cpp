#include "video/capture_source.h"

#include "utils/log.h"
#include "video/no_signal_frame.h"

#include <cstdlib>
#include <exception>
#include <mutex>

namespace qv {
namespace {

// The variable is process-wide and read by FFmpeg at every open: it is set
// once, before the first network open, and never changed afterwards, so no
// thread ever writes the environment while another opens a stream.
void set_capture_options_once()
{
    static std::once_flag once;
    std::call_once(once, [] { ::setenv("OPENCV_FFMPEG_CAPTURE_OPTIONS", kFfmpegCaptureOptions, 1); });
}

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

OpenedSource open_synthetic(const Camera& camera, const SourceSpec& parsed)
{
    OpenedSource result;
    const cv::Size size = camera_frame_size(camera);
    result.synthetic =
        std::make_unique<SyntheticCCTVStream>(camera.id.value_or(1), parsed.scene_key, size.width, size.height);
    result.ok = true;
    return result;
}

OpenedSource open_webcam(const Camera& camera, const SourceSpec& parsed)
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
        OpenedSource result;
        result.capture = std::move(capture);
        result.ok = true;
        return result;
    } catch (const std::exception& error) {
        return failed("Webcam #" + label + " error: " + error.what());
    }
}

OpenedSource open_network(const Camera& camera, const SourceSpec& parsed)
{
    const std::string masked = masked_source_url(parsed.source);
    const NetworkEndpoint endpoint = network_endpoint(parsed.source);
    if (!endpoint.host.empty() && !tcp_reachable(endpoint.host, endpoint.port, kReachabilityTimeoutMs))
        return failed("Host " + endpoint.host + ":" + std::to_string(endpoint.port) + " unreachable / offline");

    set_capture_options_once();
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
    OpenedSource result;
    const std::string name = "camera #" + (camera.id ? std::to_string(*camera.id) : std::string("-")) + " " + masked;
    result.grabber = std::make_unique<LiveRTSPFrameGrabber>(std::move(capture), name,
                                                            std::chrono::milliseconds(kCaptureTimeoutMs));
    result.ok = true;
    return result;
}

OpenedSource open_file(const SourceSpec& parsed)
{
    try {
        auto capture = std::make_unique<cv::VideoCapture>(parsed.source);
        if (!capture->isOpened())
            return failed("Unable to open video source: " + masked_source_url(parsed.source));
        OpenedSource result;
        result.capture = std::move(capture);
        result.ok = true;
        return result;
    } catch (const std::exception& error) {
        return failed(std::string("File error: ") + error.what());
    }
}

} // namespace

OpenedSource open_capture_source(const Camera& camera, const SourceSpec& parsed)
{
    switch (parsed.kind) {
    case SourceKind::Synthetic:
        return open_synthetic(camera, parsed);
    case SourceKind::Webcam:
        return open_webcam(camera, parsed);
    case SourceKind::Network:
        return open_network(camera, parsed);
    case SourceKind::File:
        break;
    }
    return open_file(parsed);
}

} // namespace qv
