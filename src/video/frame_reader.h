#pragma once
// What a FrameGrabber reads from: one open source that hands out decoded
// frames one by one. OpenCV's capture serves webcams, files and MJPEG
// streams; NetworkStreamReader serves network cameras read with libavformat.

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <memory>

namespace qv {

class FrameReader {
public:
    virtual ~FrameReader() = default;
    virtual bool is_open() const = 0;
    // The next frame (8-bit BGR); false on a failed or timed-out read.
    virtual bool read(cv::Mat& frame) = 0;
    // Back to the first frame (video files); false when the source cannot.
    virtual bool rewind() { return false; }
    virtual void release() = 0;
};

class CaptureFrameReader : public FrameReader {
public:
    explicit CaptureFrameReader(std::unique_ptr<cv::VideoCapture> capture) : capture_(std::move(capture)) {}
    bool is_open() const override { return capture_ && capture_->isOpened(); }
    bool read(cv::Mat& frame) override { return capture_->read(frame); }
    bool rewind() override { return capture_->set(cv::CAP_PROP_POS_FRAMES, 0); }
    void release() override
    {
        if (capture_)
            capture_->release();
    }

private:
    std::unique_ptr<cv::VideoCapture> capture_;
};

} // namespace qv
