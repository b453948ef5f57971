/*
 * Tries a camera address and reports the result as one message, with a picture on success. The
 * address is trimmed and its scheme lowered; probe() then checks that the host answers, opens the
 * stream and reads until a frame comes. The outcome passes through mask_password() before it is
 * logged and returned.
 */
#include "video/camera_stream_test.h"

#include "utils/log.h"
#include "utils/stream_url.h"
#include "utils/text.h"
#include "video/capture_source.h"
#include "video/source_url.h"

#include <opencv2/videoio.hpp>

#include <exception>
#include <memory>
#include <string_view>
#include <thread>

namespace qv {
namespace {

// Releases the capture on every way out; a failing release changes nothing for the test.
struct CaptureCloser {
    void operator()(cv::VideoCapture* capture) const
    {
        // This runs in unique_ptr's destructor, where an escaping exception would end the program.
        try {
            capture->release();
        } catch (const std::exception&) {
        }
        delete capture;
    }
};

// Errors may quote the URL: never with its password.
void mask_password(CameraStreamTestOutcome& outcome, const std::string& url)
{
    // An empty url would match everywhere and keep the loop below from ending.
    if (url.empty() || outcome.success)
        return;
    const std::string masked = masked_source_url(url);
    // The search goes on behind the inserted text: if masking leaves a url as it was, searching
    // from the same place would find it forever.
    for (auto at = outcome.message.find(url); at != std::string::npos; at = outcome.message.find(url, at + masked.size()))
        outcome.message.replace(at, url.size(), masked);
}

CameraStreamTestOutcome probe(const std::string& url, const std::atomic<bool>& cancel);

} // namespace

CameraStreamTestOutcome test_camera_stream(const std::string& raw_url, const std::atomic<bool>& cancel)
{
    const std::string url = with_lower_case_scheme(trimmed(raw_url));
    CameraStreamTestOutcome outcome = probe(url, cancel);
    mask_password(outcome, url);
    log_line("CameraStreamTest", masked_source_url(url) + ": " + outcome.message);
    return outcome;
}

// Makes a failed outcome from an error text alone, without contacting the camera.
CameraStreamTestOutcome camera_stream_failure(const std::string& raw_url, const std::string& error)
{
    const std::string url = trimmed(raw_url);
    CameraStreamTestOutcome outcome{false, "Connection failed: " + error, {}};
    mask_password(outcome, url);
    return outcome;
}

namespace {

CameraStreamTestOutcome probe(const std::string& url, const std::atomic<bool>& cancel)
{
    if (is_network_stream_url(url)) {
        const NetworkEndpoint endpoint = network_endpoint(url);
        std::string error;
        // Connecting first tells a host that does not answer from a stream that will not open, and
        // the message names only host and port. An address that yields no host skips this and goes
        // straight to FFmpeg.
        if (!endpoint.host.empty() && !tcp_reachable(endpoint.host, endpoint.port, kReachabilityTimeoutMs, &error)) {
            return {false,
                    "Unreachable: Cannot connect to " + endpoint.host + ":" + std::to_string(endpoint.port) + " (" +
                        error + "). Check camera power/network.",
                    {}};
        }
    }

    ensure_capture_options();
    // open() reads this list as pairs of property and value.
    const std::vector<int> timeouts{cv::CAP_PROP_OPEN_TIMEOUT_MSEC, kCaptureTimeoutMs, cv::CAP_PROP_READ_TIMEOUT_MSEC,
                                    kCaptureTimeoutMs};
    std::unique_ptr<cv::VideoCapture, CaptureCloser> capture(new cv::VideoCapture());
    // FFmpeg only, as the stream workers: the other back-ends ignore the
    // time-outs (GStreamer held a silent camera for 25 s).
    capture->open(url, cv::CAP_FFMPEG, timeouts);
    if (!capture->isOpened())
        return {false, "Could not open camera stream. Verify IP address, port, and credentials.", {}};

    cv::Mat frame;
    // cancel is looked at only between reads, so a read already under way finishes first.
    for (int attempt = 0; attempt < kStreamTestMaxReads && !cancel; ++attempt) {
        cv::Mat candidate;
        if (capture->read(candidate) && !candidate.empty()) {
            frame = candidate;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStreamTestFailedReadPauseMs));
    }
    // Size and rate must be asked for before the capture is released below. When the stream
    // reports no usable size, that of the decoded frame is taken.
    int width = static_cast<int>(capture->get(cv::CAP_PROP_FRAME_WIDTH));
    int height = static_cast<int>(capture->get(cv::CAP_PROP_FRAME_HEIGHT));
    if (width <= 0 || height <= 0) {
        width = frame.empty() ? 1280 : frame.cols;
        height = frame.empty() ? 720 : frame.rows;
    }
    const double reported_fps = capture->get(cv::CAP_PROP_FPS);
    // A rate below 1 or from 1000 up is replaced by 30; others lose their fraction, so 29.97 shows
    // as 29.
    const int fps = reported_fps >= 1.0 && reported_fps < 1000.0 ? static_cast<int>(reported_fps) : 30;
    capture.reset();

    if (frame.empty())
        return {false, "Stream opened, but no video frames could be decoded.", {}};
    return {true,
            "Connection successful! Resolution: " + std::to_string(width) + "x" + std::to_string(height) + " @ " +
                std::to_string(fps) + " FPS",
            frame};
}

} // namespace

} // namespace qv
