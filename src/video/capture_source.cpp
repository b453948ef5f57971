/*
 * Builds the reading side of one camera from its classified source: a synthetic stream, or a
 * FrameGrabber whose thread starts reading as soon as it is made. The webcam, network and file
 * openers set up device, options and sink first, then share one last step that creates the
 * grabber. A source that does not open comes back with ok false and a message for the operator.
 * Webcam opens go through a replaceable factory, kept in one process-wide slot under a mutex.
 */
#include "video/capture_source.h"

#include "utils/log.h"
#include "video/no_signal_frame.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

namespace qv {
namespace {

// Capture errors may quote the URL they were given: never with its password.
std::string scrubbed(std::string text, const std::string& source)
{
    const std::string masked = masked_source_url(source);
    if (source.empty() || masked == source)
        return text;
    // The search goes on behind the inserted text, so a masked form that itself contains the
    // source cannot be replaced for ever.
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
    // At this pause 30 failed reads in a row, the grabber's mark for a lost source, take at least
    // 29 x 50 = 1450 ms.
    options.failure_sleep = std::chrono::milliseconds(50);
    options.sink = std::move(sink);
    return options;
}

// Source is a cv::VideoCapture or a NetworkStreamReader, and FrameGrabber's constructor overloads
// tell them apart. Reading begins inside make_unique, so capture properties, sinks and options
// must be final before this call.
template <typename Source>
OpenedSource grabbed(std::unique_ptr<Source> capture, std::string name, GrabberOptions options)
{
    OpenedSource result;
    result.grabber = std::make_unique<FrameGrabber>(std::move(capture), std::move(name), std::move(options));
    result.ok = true;
    return result;
}

std::mutex webcam_factory_mutex;
WebcamCaptureFactory& webcam_factory_slot()
{
    static WebcamCaptureFactory factory;
    return factory;
}

std::unique_ptr<cv::VideoCapture> open_webcam_capture(int index, int api)
{
    WebcamCaptureFactory factory;
    {
        // The factory is copied under the lock and called outside it, so a slow device open does
        // not hold up other opens or a factory swap.
        std::lock_guard lock(webcam_factory_mutex);
        factory = webcam_factory_slot();
    }
    if (factory)
        return factory(index, api);
    return std::make_unique<cv::VideoCapture>(index, api);
}

OpenedSource open_webcam(const Camera& camera, const ClassifiedSource& parsed, GrabbedFrameSink sink)
{
    if (parsed.webcam_index < 0)
        return failed("Cannot open USB webcam #" + parsed.source);
    WebcamRequest request;
    request.size = camera_frame_size(camera);
    return open_webcam_source(camera, parsed.webcam_index, request, std::move(sink));
}

OpenedSource open_network(const Camera& camera, const ClassifiedSource& parsed, RecordingSinks sinks)
{
    const std::string masked = masked_source_url(parsed.source);
    const NetworkEndpoint endpoint = network_endpoint(parsed.source);
    // A source that yields no host skips the pre-check and goes straight to the reader.
    if (!endpoint.host.empty() && !tcp_reachable(endpoint.host, endpoint.port, kReachabilityTimeoutMs))
        return failed("Host " + endpoint.host + ":" + std::to_string(endpoint.port) + " unreachable / offline");

    // FFmpeg's own reader, with the options and time-outs the OpenCV capture
    // had: one read gives both the picture and the camera's packets.
    auto reader = std::make_unique<NetworkStreamReader>(parsed.source, kFfmpegCaptureOptions,
                                                        std::chrono::milliseconds(kCaptureTimeoutMs));
    if (!reader->is_open()) {
        log_line("StreamWorker", "Open failed for " + masked + ": " + scrubbed(reader->error(), parsed.source));
        return failed("Stream failed to open: verify credentials/path");
    }
    GrabberOptions options;
    // With 2500 ms here the grabber counts a read of 2400 ms or more as failed, since run() takes
    // off a 100 ms margin.
    options.read_timeout = std::chrono::milliseconds(kCaptureTimeoutMs);
    const std::string name = grabber_name(camera, masked);
    // Only one sink is connected: packets when they can be copied, otherwise decoded frames. The
    // packet sink must be set before grabbed() starts the thread that reads.
    if (sinks.packets && reader->can_copy_packets()) {
        log_line("StreamWorker", name + ": recording the camera's own " + reader->video()->codec_name() +
                                     " packets (no re-encoding)");
        reader->set_packet_sink(std::move(sinks.packets));
    } else {
        options.sink = std::move(sinks.frames);
    }
    return grabbed(std::move(reader), name, std::move(options));
}

// A file is shown at its own frame rate, as a camera would deliver it.
double file_fps(cv::VideoCapture& capture, const Camera& camera)
{
    const double fps = capture.get(cv::CAP_PROP_FPS);
    // A rate of 0, NaN or 1000 fails this range check, and the camera's configured rate is used,
    // or 25 when that is not positive.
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
        // The interval is rounded to whole microseconds: 25 fps gives 40000, 30 fps gives 33333.
        options.frame_interval = std::chrono::microseconds(std::llround(1e6 / file_fps(*capture, camera)));
        // A file path under another camera type is played once; after its end the reads fail and
        // count towards the lost mark.
        options.loop_at_end = is_camera_source_kind(camera.camera_type, CameraSourceKind::File); // files loop
        return grabbed(std::move(capture), grabber_name(camera, masked_source_url(parsed.source)), std::move(options));
    } catch (const std::exception& error) {
        return failed(std::string("File error: ") + error.what());
    }
}

} // namespace

OpenedSource open_webcam_source(const Camera& camera, int index, const WebcamRequest& request, GrabbedFrameSink sink)
{
    const std::string label = std::to_string(index);
#ifdef _WIN32
    constexpr int platform_backend = cv::CAP_DSHOW;
#else
    constexpr int platform_backend = cv::CAP_V4L2;
#endif
    try {
        auto capture = open_webcam_capture(index, platform_backend);
        // A factory may return null, so the pointer is tested before isOpened(). An exception from
        // the first try leaves for the catch below, and the default back-end is then not tried.
        if ((!capture || !capture->isOpened()) && request.try_default_backend) {
            log_line("StreamWorker",
                     "USB webcam #" + label + " did not open with the platform back-end; trying the default one");
            capture = open_webcam_capture(index, cv::CAP_ANY);
        }
        if (!capture || !capture->isOpened())
            return failed("Cannot open USB webcam #" + label);
        // The format first: a device picks the sizes and rates it offers per format.
        if (request.mjpg)
            capture->set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
        capture->set(cv::CAP_PROP_FRAME_WIDTH, request.size.width);
        capture->set(cv::CAP_PROP_FRAME_HEIGHT, request.size.height);
        if (request.fps > 0)
            capture->set(cv::CAP_PROP_FPS, request.fps);
        capture->set(cv::CAP_PROP_BUFFERSIZE, 1);
        return grabbed(std::move(capture), grabber_name(camera, "webcam #" + label),
                       local_grabber_options(std::move(sink)));
    } catch (const std::exception& error) {
        OpenedSource result = failed("Webcam #" + label + " error: " + error.what());
        result.cause = error.what();
        return result;
    }
}

ScopedWebcamCaptureFactory::ScopedWebcamCaptureFactory(WebcamCaptureFactory factory)
{
    std::lock_guard lock(webcam_factory_mutex);
    // The replaced factory is kept, so nested scopes put back the right one when they end in
    // reverse order.
    previous_ = std::exchange(webcam_factory_slot(), std::move(factory));
}

ScopedWebcamCaptureFactory::~ScopedWebcamCaptureFactory()
{
    std::lock_guard lock(webcam_factory_mutex);
    webcam_factory_slot() = std::move(previous_);
}

void ensure_capture_options()
{
    static std::once_flag once;
    // The last argument 1 overwrites a value already in the environment. Threads arriving together
    // wait in call_once until the variable is set.
    std::call_once(once, [] { ::setenv("OPENCV_FFMPEG_CAPTURE_OPTIONS", kFfmpegCaptureOptions, 1); });
}

OpenedSource open_capture_source(const Camera& camera, const ClassifiedSource& parsed, RecordingSinks sinks)
{
    // Only a network source gets both sinks; webcams and files take the frame sink alone and a
    // synthetic scene takes neither.
    switch (parsed.kind) {
    case CameraSourceKind::Synthetic:
        return open_synthetic(camera, parsed);
    case CameraSourceKind::Webcam:
        return open_webcam(camera, parsed, std::move(sinks.frames));
    case CameraSourceKind::Network:
        return open_network(camera, parsed, std::move(sinks));
    case CameraSourceKind::File:
        break;
    }
    return open_file(camera, parsed, std::move(sinks.frames));
}

} // namespace qv
