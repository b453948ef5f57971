#pragma once
// Opens one camera source: a synthetic scene, or a capture read by a grabber
// thread: a USB webcam, a network stream (after the TCP pre-check) or a video
// file (played at its own rate, looping when the camera type is "file").
// Called on the worker thread; it may block for the capture time-outs.

#include "database/models.h"
#include "video/frame_grabber.h"
#include "video/source_url.h"
#include "vision/synthetic_stream.h"

#include <opencv2/videoio.hpp>

#include <memory>
#include <string>

namespace qv {

struct OpenedSource {
    bool ok = false;
    std::string error; // the operator's message when !ok
    std::unique_ptr<SyntheticCCTVStream> synthetic;
    std::unique_ptr<FrameGrabber> grabber; // webcam, network stream or file (owns its capture)
};

inline constexpr int kReachabilityTimeoutMs = 1500;
inline constexpr int kCaptureTimeoutMs = 2500;
// Passed to FFmpeg for every network stream: RTSP over TCP, no input
// buffering, low delay, 2.5 s socket time-outs.
inline constexpr const char* kFfmpegCaptureOptions =
    "rtsp_transport;tcp|fflags;nobuffer|flags;low_delay|max_delay;0|stimeout;2500000|timeout;2500000";

// Puts kFfmpegCaptureOptions into OPENCV_FFMPEG_CAPTURE_OPTIONS once per
// process. Every opener of a network stream calls it before its open: the
// variable is never written again, so no thread changes the environment
// while another reads it.
void ensure_capture_options();

// sink: where the grabber hands every frame it reads (the recorder).
OpenedSource open_capture_source(const Camera& camera, const ClassifiedSource& parsed, GrabbedFrameSink sink = {});

} // namespace qv
