#pragma once
// Opens one camera source: a synthetic scene, or a source read by a grabber
// thread: a USB webcam, a network stream (after the TCP pre-check, read with
// NetworkStreamReader) or a video file (played at its own rate, looping when
// the camera type is "file").
// Called on the worker thread; it may block for the capture time-outs.

#include "database/models.h"
#include "video/frame_grabber.h"
#include "video/network_stream_reader.h"
#include "video/source_url.h"
#include "vision/synthetic_stream.h"

#include <opencv2/videoio.hpp>

#include <functional>
#include <memory>
#include <string>

namespace qv {

struct OpenedSource {
    bool ok = false;
    std::string error; // the operator's message when !ok
    std::string cause; // what the capture library said, when it raised an error
    std::unique_ptr<SyntheticCCTVStream> synthetic;
    std::unique_ptr<FrameGrabber> grabber; // webcam, network stream or file (owns its capture)
};

inline constexpr int kReachabilityTimeoutMs = 1500;
inline constexpr int kCaptureTimeoutMs = 2500;
// Passed to FFmpeg for every network stream (the stream workers' and the
// learner's reader, and OpenCV's capture in the stream test): RTSP over TCP,
// no input buffering, low delay, 2.5 s socket time-outs.
inline constexpr const char* kFfmpegCaptureOptions =
    "rtsp_transport;tcp|fflags;nobuffer|flags;low_delay|max_delay;0|stimeout;2500000|timeout;2500000";

// Puts kFfmpegCaptureOptions into OPENCV_FFMPEG_CAPTURE_OPTIONS once per
// process. Every opener of a network stream through OpenCV calls it before
// its open: the variable is never written again, so no thread changes the
// environment while another reads it.
void ensure_capture_options();

// Where what a source reads goes for recording: decoded frames, or, for a
// network camera whose H.264/H.265 packets can be kept as they are, its packets
// (the frames then go to the analysis only).
struct RecordingSinks {
    GrabbedFrameSink frames;
    EncodedPacketSink packets;
};

// sinks: where the grabber hands what it reads (the recorder).
OpenedSource open_capture_source(const Camera& camera, const ClassifiedSource& parsed, RecordingSinks sinks = {});

// What a webcam is asked for once it is open (a device may grant less).
struct WebcamRequest {
    cv::Size size{1280, 720};
    double fps = 0;    // zero: the device's own rate
    bool mjpg = false; // compressed frames from the device: a USB 2 link carries 720p at 30 fps only so
    bool try_default_backend = false; // when the platform back-end does not open the device
};

// Opens USB webcam `index` with the platform's back-end (DirectShow on
// Windows, V4L2 elsewhere) and, when that does not open it and the request
// says so, with the default back-end; then makes the request and asks for a
// one-frame buffer.
// Not opened: "Cannot open USB webcam #{index}"; an error: "Webcam #{index} error: {error}".
OpenedSource open_webcam_source(const Camera& camera, int index, const WebcamRequest& request,
                                GrabbedFrameSink sink = {});

// The device side of a webcam open: a capture opened on (index, back-end).
using WebcamCaptureFactory = std::function<std::unique_ptr<cv::VideoCapture>(int index, int api)>;

// Tests without a webcam replace the device side for their scope (install
// it before any worker opens a webcam).
class ScopedWebcamCaptureFactory {
public:
    explicit ScopedWebcamCaptureFactory(WebcamCaptureFactory factory);
    ~ScopedWebcamCaptureFactory();
    ScopedWebcamCaptureFactory(const ScopedWebcamCaptureFactory&) = delete;
    ScopedWebcamCaptureFactory& operator=(const ScopedWebcamCaptureFactory&) = delete;

private:
    WebcamCaptureFactory previous_;
};

} // namespace qv
