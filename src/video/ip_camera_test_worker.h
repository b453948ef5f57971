#pragma once
// IPCameraTestWorker: tries a camera stream URL once on a thread of its own
// (the settings' "Test Stream Connection") and reports one test_result.
// It touches no widget. The owner starts it without a parent and lets it
// delete itself when it ends (deleteLater on finished), so closing the
// dialog that asked never destroys a running thread; connecting
// test_result to the dialog drops a late result with the dialog.
//
// Steps: TCP pre-check of host:port (1.5 s), open with the FFmpeg back-end
// (2.5 s open and read time-outs), up to 10 reads for the first frame.

#include <QString>
#include <QThread>
#include <opencv2/core/mat.hpp>

#include <atomic>
#include <string>

namespace qv {

class IPCameraTestWorker : public QThread
{
    Q_OBJECT

public:
    static constexpr int kMaxReads = 10;
    static constexpr int kFailedReadPauseMs = 50;

    explicit IPCameraTestWorker(QString url, QObject* parent = nullptr);
    ~IPCameraTestWorker() override;

    // Workers not yet deleted (tests check that none is left behind).
    static int alive_count();

signals:
    // success, the operator's message, the first decoded frame (empty on failure).
    void test_result(bool success, const QString& message, const cv::Mat& frame);

protected:
    void run() override;

private:
    struct Outcome {
        bool success = false;
        std::string message;
        cv::Mat frame;
    };
    Outcome _probe() const;

    const QString url_;
    static std::atomic<int> alive_;
};

} // namespace qv
