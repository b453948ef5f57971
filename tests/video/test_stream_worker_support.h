#pragma once
// Common ground of the stream worker tests: a real database, a storage
// manager recording into a temporary folder, the worker's signals collected
// on the test thread, and bounded waits that keep the event loop turning.

#include "config/constants.h"
#include "storage/storage_manager.h"
#include "support/stream_servers.h"
#include "support/test_database.h"
#include "video/stream_worker.h"
#include "vision/test_face_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::test {

struct FrameSeen {
    qint64 camera_id;
    cv::Mat frame;
    std::size_t tracks;
};

struct StatusSeen {
    qint64 camera_id;
    bool online;
    std::string message;
    std::chrono::steady_clock::time_point at;
};

// Collects the worker's signals. By default the slots run in the worker's
// thread (direct connection) under a mutex: the test then reads the pixels of
// emitted frames with a happens-before that ThreadSanitizer can see (Qt's
// own event-queue locking is invisible to it). Queued mode is what the
// manager uses; tests in that mode read no pixels.
class SignalLog : public QObject {
public:
    explicit SignalLog(StreamWorker& worker, Qt::ConnectionType type = Qt::DirectConnection)
    {
        connect(
            &worker, &StreamWorker::frame_ready, this,
            [this](qint64 id, cv::Mat frame, std::vector<Track> tracks) {
                std::lock_guard lock(mutex_);
                frames_.push_back({id, frame, tracks.size()});
            },
            type);
        connect(
            &worker, &StreamWorker::connection_status_changed, this,
            [this](qint64 id, bool online, QString message) {
                std::lock_guard lock(mutex_);
                statuses_.push_back({id, online, message.toStdString(), std::chrono::steady_clock::now()});
            },
            type);
        connect(
            &worker, &StreamWorker::alert_triggered, this,
            [this](Alert alert) {
                std::lock_guard lock(mutex_);
                alerts_.push_back(alert);
            },
            type);
    }

    std::vector<FrameSeen> frames() const
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::size_t frame_count() const
    {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    std::vector<StatusSeen> statuses() const
    {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<FrameSeen> frames_;
    std::vector<StatusSeen> statuses_;
    std::vector<Alert> alerts_;
};

// True when the worker reported this connection status (from the from-th report on).
inline bool has_status(const SignalLog& log, bool online, const std::string& message, std::size_t from = 0)
{
    const auto statuses = log.statuses();
    for (std::size_t i = from; i < statuses.size(); ++i)
        if (statuses[i].online == online && statuses[i].message == message)
            return true;
    return false;
}

// Turns the event loop until `done` or the time-out (milliseconds).
inline bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done())
            return true;
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    return done();
}

inline bool is_no_signal(const cv::Mat& frame)
{
    return !frame.empty() && frame.at<cv::Vec3b>(5, 5) == cv::Vec3b(18, 20, 26) &&
           frame.at<cv::Vec3b>(36, 5) == cv::Vec3b(25, 28, 36);
}

// Points the program folder at a temporary one holding the face models, so
// the worker's analysis does its real work.
class ProgramFolderWithModels {
public:
    ProgramFolderWithModels() : previous_(config::BASE_DIR())
    {
        config::set_base_dir(dir_.path());
        config::ensure_program_dirs();
        const FaceModelPaths models = bundled_models();
        std::filesystem::copy_file(models.detector, config::YUNET_MODEL_PATH());
        std::filesystem::copy_file(models.recognizer, config::SFACE_MODEL_PATH());
    }
    ~ProgramFolderWithModels() { config::set_base_dir(previous_); }

private:
    TempDir dir_;
    std::filesystem::path previous_;
};

class StreamWorkerTest : public ::testing::Test {
protected:
    StreamWorkerTest()
    {
        ensure_core_application();
        db->set_setting("storage_local_dir", (db.dir() / "recordings").string());
        storage = std::make_unique<StorageManager>(db.db());
    }

    Camera camera(std::string type, std::string source, int width = 640, int height = 360)
    {
        Camera c;
        c.id = 7;
        c.name = "Dock Gate";
        c.camera_type = std::move(type);
        c.source = std::move(source);
        c.fps = 25;
        c.width = width;
        c.height = height;
        return c;
    }

    std::unique_ptr<StreamWorker> make_worker(const Camera& cam)
    {
        return std::make_unique<StreamWorker>(cam, db.db(), storage.get());
    }

    TestDatabase db;
    std::unique_ptr<StorageManager> storage;
};

} // namespace qv::test
