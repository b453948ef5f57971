#pragma once
// EvidencePlayer: plays a clock event's footage inside the evidence dialog,
// from kLeadInMs before the stored moment to kFollowMs after it, at the pace
// of the wall clock (frames the decoder cannot keep up with are skipped).
// Frames are decoded by a PlaybackFrameLoader on its own thread; a chunk
// still being recorded plays as far as it is written. User-interface thread.

#include <QElapsedTimer>
#include <QWidget>
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <filesystem>

class QLabel;
class QPushButton;
class QTimer;

namespace qv {

class PlaybackFrameLoader;

class EvidencePlayer : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::int64_t kLeadInMs = 3000;
    static constexpr std::int64_t kFollowMs = 7000;
    static constexpr int kFrameIntervalMs = 40;

    explicit EvidencePlayer(QWidget* parent = nullptr);

    // Starts playing chunk around moment_ms of its media; caption names the event.
    void play(const std::filesystem::path& chunk, std::int64_t moment_ms, bool still_recording,
              const QString& caption);
    void stop();

    bool is_playing() const { return playing_; }
    int frames_shown() const { return frames_shown_; }
    // The first frame this playback showed, and the media offset it was asked at.
    const cv::Mat& opening_frame() const { return opening_frame_; }
    std::int64_t opening_offset_ms() const { return opening_offset_ms_; }
    QLabel* monitor() const { return monitor_; }
    QLabel* status() const { return status_; }
    QPushButton* stop_button() const { return stop_button_; }

private:
    void _request(std::int64_t offset_ms);
    void _request_next();
    void _on_frame(quint64 request, const cv::Mat& frame);
    void _finish(const QString& text);

    PlaybackFrameLoader* loader_ = nullptr;
    QTimer* pace_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* monitor_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* stop_button_ = nullptr;

    std::filesystem::path chunk_;
    std::int64_t moment_ms_ = 0;
    std::int64_t start_ms_ = 0;
    bool still_recording_ = false;
    bool playing_ = false;
    quint64 pending_ = 0;
    std::int64_t pending_offset_ms_ = 0;
    QElapsedTimer clock_;
    int frames_shown_ = 0;
    cv::Mat opening_frame_;
    std::int64_t opening_offset_ms_ = -1;
};

} // namespace qv
