#pragma once
// test_camera_stream: tries a camera stream URL once (the settings' "Test
// Stream Connection"). It blocks: the dialog runs it as a one-shot job, so
// closing the dialog mid-test drops the result and never destroys a running
// thread. It touches no widget.
//
// Steps: TCP pre-check of host:port (1.5 s), open with the FFmpeg back-end
// (2.5 s open and read time-outs), up to 10 reads for the first frame.

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <string>

namespace qv {

struct CameraStreamTestOutcome {
    bool success = false;
    std::string message; // the operator's message, never with the URL's password
    cv::Mat frame;       // the first decoded frame (empty on failure)
};

inline constexpr int kStreamTestMaxReads = 10;
inline constexpr int kStreamTestFailedReadPauseMs = 50;

// `cancel` ends the frame reads early.
CameraStreamTestOutcome test_camera_stream(const std::string& url, const std::atomic<bool>& cancel);
// The outcome of a test that failed with `error` (what the test threw).
CameraStreamTestOutcome camera_stream_failure(const std::string& url, const std::string& error);

} // namespace qv
