#pragma once
// LearnerVideoWorker: the learner studio's capture thread. It opens one
// source (a USB webcam by index, "webcam_{index}" or decimal digits; else a
// network stream or a video file), always works on the newest frame its
// grabber holds (each frame once), finds the largest face with its head
// pose, paints the guidance overlay on a copy and hands the painted picture,
// the raw frame and the face data to the page. It recognises nobody.
//
// Threads: construct, start(), stop() and frame_shown() on the user-interface
// thread; the loop in the worker's own thread, which owns its face engine
// (detector only) and the capture. Results leave only as queued signals; the
// raw frame handed over is never written again. At most three painted frames
// wait for the page at a time: a page that falls behind skips frames instead
// of piling them up. A source that stops delivering (30 failed reads and no
// frame for 3 s) ends the thread with error_occurred.

#include "vision/face_engine.h"

#include <QString>
#include <QThread>
#include <opencv2/core/mat.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

class FrameGrabber;

// One analysed frame for the page.
struct LearnerFrame {
    cv::Mat painted;             // BGR with the overlay, a copy of its own (the page converts it for display)
    cv::Mat raw;                 // BGR, unpainted
    std::vector<float> face_row; // 15 values in frame pixels; empty: no face
    int yaw = 0;
    int pitch = 0;
    QString label = QStringLiteral("front");
    bool has_face() const { return !face_row.empty(); }
};

class LearnerVideoWorker : public QThread
{
    Q_OBJECT

public:
    static constexpr int kDetectionWidth = 640;
    static constexpr int kMaxFramesInFlight = 3;
    static constexpr unsigned long kPageStopWaitMs = 1200;

    explicit LearnerVideoWorker(QString source, FaceModelPaths models = FaceModelPaths::program_defaults(),
                                QObject* parent = nullptr);
    // Stops and waits for the thread (an open in progress ends by its time-out).
    ~LearnerVideoWorker() override;

    // Clears the running flag and stops the grabber (up to 0.6 s); the owner
    // then waits for the thread (kPageStopWaitMs).
    void stop();
    // The page has shown one frame_ready frame.
    void frame_shown() { frames_in_flight_.fetch_sub(1); }
    const QString& source() const { return source_; }
    std::uint64_t frames_emitted() const { return frames_emitted_.load(); }

    // The largest face of a frame, detected at kDetectionWidth: its row in
    // frame pixels, or empty. detector's input size is changed when needed.
    static std::vector<float> largest_face(cv::FaceDetectorYN& detector, const cv::Mat& frame);

signals:
    void frame_ready(qv::LearnerFrame frame);
    void error_occurred(QString message);

protected:
    void run() override;

private:
    bool _init_capture();
    void _process(const cv::Mat& frame, FaceEngine* engine);
    void _release_grabber();

    const QString source_;
    const FaceModelPaths models_;
    std::atomic<bool> running_{false};
    std::atomic<int> frames_in_flight_{0};
    std::atomic<std::uint64_t> frames_emitted_{0};
    std::mutex grabber_mutex_; // stop() reaches the grabber from the user-interface thread
    std::shared_ptr<FrameGrabber> grabber_;
};

} // namespace qv
