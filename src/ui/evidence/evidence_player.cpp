/*
 * Plays a stretch of footage as a chain of single frame requests paced by a wall clock. play()
 * resets the state and asks for the first frame; _on_frame() shows it and arms the timer, which
 * makes _request_next() work out the next offset from the time elapsed. One request at a time is
 * awaited, and its id in pending_ decides whether an arriving frame still counts. An empty frame,
 * the end of the window or a stop leads to _finish(), which breaks the chain.
 */
#include "ui/evidence/evidence_player.h"

#include "storage/playback_frame_loader.h"
#include "ui/widgets/frame_image.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr int kMonitorWidth = 480;
constexpr int kMonitorHeight = 270;

// "−2.6 s" / "+1.2 s" from the stored moment.
QString relative_text(std::int64_t offset_ms, std::int64_t moment_ms)
{
    const double seconds = static_cast<double>(offset_ms - moment_ms) / 1000.0;
    // The sign is put in by hand, so the number is printed without its own: offset 7400 with
    // moment 10000 gives −2.6 s, and equal values give +0.0 s.
    return (seconds < 0 ? QStringLiteral("−%1 s") : QStringLiteral("+%1 s")).arg(std::abs(seconds), 0, 'f', 1);
}

} // namespace

EvidencePlayer::EvidencePlayer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("evidencePlayer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("evidencePlayerCaption"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setStyleSheet(QStringLiteral("QLabel { font-weight: 700; }"));
    stop_button_ = new QPushButton(QStringLiteral("Stop"), this);
    stop_button_->setObjectName(QStringLiteral("evidenceStopButton"));
    stop_button_->setEnabled(false);
    header->addWidget(caption_, 1);
    header->addWidget(stop_button_);
    column->addLayout(header);
    monitor_ = new QLabel(this);
    monitor_->setObjectName(QStringLiteral("evidenceMonitor"));
    monitor_->setFixedSize(kMonitorWidth, kMonitorHeight);
    monitor_->setAlignment(Qt::AlignCenter);
    monitor_->setStyleSheet(QStringLiteral("QLabel { background-color: #0A0E16; color: #94A3B8; }"));
    column->addWidget(monitor_, 0, Qt::AlignHCenter);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("evidencePlayerStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    column->addWidget(status_);

    loader_ = new PlaybackFrameLoader(this);
    connect(loader_, &PlaybackFrameLoader::frame_loaded, this, &EvidencePlayer::_on_frame);
    pace_ = new QTimer(this);
    // Single shot, so a slow decode cannot pile up requests: the timer is armed again only once a
    // frame has arrived.
    pace_->setSingleShot(true);
    connect(pace_, &QTimer::timeout, this, &EvidencePlayer::_request_next);
    connect(stop_button_, &QPushButton::clicked, this, [this] { _finish(QStringLiteral("Stopped.")); });
}

void EvidencePlayer::play(const std::filesystem::path& chunk, std::int64_t moment_ms, bool still_recording,
                          const QString& caption)
{
    // Ends a running playback first, so its timer is stopped before the new state is set.
    stop();
    chunk_ = chunk;
    moment_ms_ = moment_ms;
    // Moment 10000 starts at 7000, moment 1200 at 0, as a chunk has nothing before its start.
    start_ms_ = std::max<std::int64_t>(0, moment_ms - kLeadInMs);
    still_recording_ = still_recording;
    playing_ = true;
    frames_shown_ = 0;
    opening_frame_ = cv::Mat();
    opening_offset_ms_ = -1;
    caption_->setText(caption);
    monitor_->setPixmap(QPixmap());
    monitor_->setText(QStringLiteral("Loading footage…"));
    status_->setText(still_recording ? QStringLiteral("This chunk is still being recorded: it plays as far as it "
                                                      "is written.")
                                     : QString());
    stop_button_->setEnabled(true);
    clock_.start();
    _request(start_ms_);
}

void EvidencePlayer::stop()
{
    if (playing_)
        _finish(QStringLiteral("Stopped."));
}

void EvidencePlayer::_request(std::int64_t offset_ms)
{
    // Kept because the frame signal brings back the request id but not the offset, which the
    // status line and the pacing need.
    pending_offset_ms_ = offset_ms;
    pending_ = loader_->request(chunk_, offset_ms);
}

void EvidencePlayer::_request_next()
{
    if (!playing_)
        return;
    // Taken from the clock, not from the last offset: when 300 ms have passed since a start at
    // 7000, 7300 is asked for and what lies between is skipped.
    const std::int64_t next = start_ms_ + clock_.elapsed();
    if (next > moment_ms_ + kFollowMs)
        return _finish(QStringLiteral("Played from %1 s before to %2 s after the moment.")
                           .arg(kLeadInMs / 1000)
                           .arg(kFollowMs / 1000));
    _request(next);
}

void EvidencePlayer::_on_frame(quint64 request, const cv::Mat& frame)
{
    if (!playing_ || request != pending_)
        return; // a stopped or replaced playback's frame
    pending_ = 0;
    if (frame.empty()) {
        if (frames_shown_ == 0)
            return _finish(still_recording_
                               ? QStringLiteral("This moment is not written to the chunk yet (it is still being "
                                                "recorded). Try again in a few seconds.")
                               : QStringLiteral("The footage could not be played from this chunk."));
        return _finish(still_recording_
                           ? QStringLiteral("End of the footage written so far (the chunk is still being recorded).")
                           : QStringLiteral("End of the recorded footage."));
    }
    if (frames_shown_++ == 0) {
        // A deep copy: plain assignment of a cv::Mat would share the pixel buffer with the frame
        // that was passed in.
        opening_frame_ = frame.clone();
        opening_offset_ms_ = pending_offset_ms_;
    }
    const QImage picture = cv_to_qimage(frame);
    monitor_->setPixmap(QPixmap::fromImage(picture).scaled(monitor_->size(), Qt::KeepAspectRatio,
                                                           Qt::SmoothTransformation));
    QString where = QStringLiteral("%1 from the moment").arg(relative_text(pending_offset_ms_, moment_ms_));
    if (still_recording_)
        where += QStringLiteral("  ·  the chunk is still being recorded");
    status_->setText(where);
    const qint64 since_start = clock_.elapsed();
    // The next frame is due one interval after this one's media time. With a start at 7000, the
    // frame at 7200 makes it due at 240 ms: shown at 215 ms it waits 25, shown at 300 ms it waits
    // 0.
    const qint64 due = (pending_offset_ms_ - start_ms_) + kFrameIntervalMs;
    pace_->start(static_cast<int>(std::clamp<qint64>(due - since_start, 0, kFrameIntervalMs)));
}

void EvidencePlayer::_finish(const QString& text)
{
    playing_ = false;
    pending_ = 0;
    pace_->stop();
    stop_button_->setEnabled(false);
    // Setting text removes a label's picture, so this is skipped once a frame was shown and the
    // last one stays visible.
    if (frames_shown_ == 0)
        monitor_->setText(QString());
    status_->setText(text);
}

} // namespace qv
