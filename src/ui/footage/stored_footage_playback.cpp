// The page's playback side: the monitor, the timeline and its controls,
// export of segment files and the full-screen viewer.

#include "storage/chunk_identity.h"
#include "storage/footage_export.h"
#include "storage/footage_export_worker.h"
#include "storage/playback_frame_loader.h"
#include "storage/storage_manager.h"
#include "ui/footage/cctv_fullscreen_viewer.h"
#include "ui/footage/footage_controls.h"
#include "ui/footage/footage_timeline.h"
#include "ui/footage/stored_footage_tab.h"

#include "storage/chunk_identity.h"
#include "ui/shell/user_prompts.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

// Needs export_worker_ to exist already, as its finished signal is connected here. The slider, the
// speed box and the timer are connected later, in _wire.
QWidget* StoredFootageTab::_build_player()
{
    auto* player = new QWidget(this);
    auto* column = new QVBoxLayout(player);
    column->setContentsMargins(0, 0, 0, 0);
    monitor_ = new QLabel(player);
    monitor_->setObjectName(QStringLiteral("footageMonitor"));
    monitor_->setMinimumHeight(340);
    monitor_->setAlignment(Qt::AlignCenter);
    // With the size hints ignored, the pixmap cannot push the layout: otherwise a picture drawn
    // for the label's size would in turn set the label's size, and the page could not shrink
    // again.
    monitor_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    monitor_->setToolTip(QStringLiteral("Double-click to toggle Full Screen CCTV playback"));
    monitor_->setStyleSheet(QStringLiteral("background: #0A0E16; border-radius: 8px;"));
    // Brings the label's double-clicks and resizes to eventFilter.
    monitor_->installEventFilter(this);
    column->addWidget(monitor_, 1);

    timeline_ = new FootageTimeline(player);
    // Set before _wire connects valueChanged, so no handler runs yet; _on_position_changed would
    // use position_label_, which is created further down.
    timeline_->slider()->setValue(kDefaultPosition);
    column->addWidget(timeline_);

    auto* controls = new QHBoxLayout();
    // Button labels with their jump in seconds, in display order. The entry without a label marks
    // the place of the play button.
    const std::pair<const char*, int> steps[] = {{"-10m", -600}, {"-1m", -60}, {nullptr, 0}, {"+1m", 60}, {"+10m", 600}};
    for (const auto& [label, delta] : steps) {
        if (!label) {
            play_button_ = new QPushButton(player);
            play_button_->setObjectName(QStringLiteral("footagePlayButton"));
            style_play_button(play_button_, false);
            connect(play_button_, &QPushButton::clicked, this, &StoredFootageTab::_toggle_playback);
            controls->addWidget(play_button_);
            continue;
        }
        auto* step = new QPushButton(QString::fromLatin1(label), player);
        step->setObjectName(QStringLiteral("footageStepButton"));
        // The init capture makes a plain copy of delta, since C++17 does not let a lambda capture
        // a structured binding directly.
        connect(step, &QPushButton::clicked, this, [this, delta = delta] { _seek_offset(delta); });
        controls->addWidget(step);
    }
    controls->addWidget(new QLabel(QStringLiteral("Speed:"), player));
    speed_box_ = make_speed_box(player);
    controls->addWidget(speed_box_);
    export_current_button_ = new QPushButton(QStringLiteral("Export Current Clip"), player);
    export_current_button_->setObjectName(QStringLiteral("footageExportCurrentButton"));
    connect(export_current_button_, &QPushButton::clicked, this, &StoredFootageTab::_export_current_timecode);
    controls->addWidget(export_current_button_);
    export_status_ = new QLabel(player);
    export_status_->setObjectName(QStringLiteral("footageExportStatus"));
    export_status_->setStyleSheet(QStringLiteral("color: #2563EB; font-weight: bold;"));
    export_status_->hide();
    connect(export_worker_, &FootageExportWorker::finished, this, &StoredFootageTab::_on_export_finished);
    controls->addWidget(export_status_);
    controls->addStretch(1);
    position_label_ = new QLabel(position_text_of(kDefaultPosition), player);
    position_label_->setObjectName(QStringLiteral("footagePositionLabel"));
    position_label_->setStyleSheet(QStringLiteral("font-family: monospace; font-weight: bold;"));
    controls->addWidget(position_label_);
    fullscreen_button_ = new QPushButton(QStringLiteral("Full Screen"), player);
    fullscreen_button_->setObjectName(QStringLiteral("footageFullScreenButton"));
    connect(fullscreen_button_, &QPushButton::clicked, this, &StoredFootageTab::_toggle_fullscreen);
    controls->addWidget(fullscreen_button_);
    column->addLayout(controls);
    return player;
}

QSlider* StoredFootageTab::timeline_slider() const { return timeline_->slider(); }

QString StoredFootageTab::position_text() const { return position_text_of(current_seconds_); }

// The one place where current_seconds_ follows the slider. Seeking, playing a clip, the playback
// tick and a new pull all just set the slider and rely on this handler for the label and the
// picture. The slider signals only a changed value, so setting the same second again draws
// nothing.
void StoredFootageTab::_on_position_changed(int value)
{
    current_seconds_ = value;
    position_label_->setText(position_text());
    _render_monitor_frame();
}

// The jump stops at the ends of the day: from 30, -60 gives 0; from 86000, +600 gives 86399.
void StoredFootageTab::_seek_offset(int delta_seconds)
{
    timeline_slider()->setValue(std::clamp(current_seconds_ + delta_seconds, 0, kLastSecondOfDay));
}

// Moves first and starts afterwards, so playback begins at the clip. If playback is already
// running it just goes on from the new second.
void StoredFootageTab::_play_clip_at(int second)
{
    timeline_slider()->setValue(second);
    if (!is_playing_)
        _toggle_playback();
}

void StoredFootageTab::_toggle_playback() { _set_playing(!is_playing_); }

// Keeps the flag, the button and the timer in step; change the playing state through here. The
// final render is for the caption, which carries the playing state and the speed.
void StoredFootageTab::_set_playing(bool playing)
{
    is_playing_ = playing;
    style_play_button(play_button_, playing);
    if (playing) {
        playback_timer_->setInterval(playback_interval_ms(playback_speed_));
        playback_timer_->start();
    } else {
        playback_timer_->stop();
    }
    _render_monitor_frame();
}

// A tick moves the position by one second whatever the speed; the speed lies in the timer's
// interval alone. At the last second of the day playback stops instead of wrapping to midnight.
void StoredFootageTab::_on_playback_tick()
{
    if (current_seconds_ >= kLastSecondOfDay) {
        _set_playing(false);
        return;
    }
    timeline_slider()->setValue(current_seconds_ + 1);
}

// A new interval takes effect at once on a running timer and does not start a stopped one, so
// changing the speed while paused stays paused.
void StoredFootageTab::_on_speed_changed(const QString& text)
{
    playback_speed_ = speed_from_text(text);
    playback_timer_->setInterval(playback_interval_ms(playback_speed_));
    _render_monitor_frame();
}

// Both ends of a segment count as covered, and the first match in list order wins: with segments
// 100 to 200 and 200 to 300, second 200 belongs to the first. Returns null in a gap. The pointer
// leads into cached_real_recordings_ and is invalid once _run_query replaces that list.
const ClipEntry* StoredFootageTab::_segment_at(int second) const
{
    for (const ClipEntry& clip : cached_real_recordings_)
        if (clip.is_real && clip.start_sec <= second && second <= clip.end_sec)
            return &clip;
    return nullptr;
}

// Collects the caption from the page's present state. The camera is the filter box's text, which
// suits the standby screen; _current_picture replaces it for a recorded frame.
MonitorCaption StoredFootageTab::_caption(bool full_screen) const
{
    MonitorCaption caption;
    caption.full_screen = full_screen;
    caption.playing = is_playing_;
    caption.speed = playback_speed_;
    caption.date = date_text();
    caption.position = current_seconds_;
    caption.pool_name = archive_folder_name(archive_folder_);
    caption.archive_folder = QString::fromStdString(archive_folder_.string());
    caption.pull_found_real = !cached_real_recordings_.empty();
    caption.camera = camera_text();
    return caption;
}

// Chooses between recorded and standby picture from the shown_ fields alone, not from the
// position, so it stays consistent with the last frame accepted.
QImage StoredFootageTab::_current_picture(QSize area, bool full_screen) const
{
    const QSize size = monitor_picture_size(area);
    MonitorCaption caption = _caption(full_screen);
    if (!shown_frame_.empty() && shown_offset_ms_ >= 0) {
        // The box may name all cameras or a different one by now; the frame keeps the camera of
        // the segment it was requested for.
        caption.camera = shown_camera_;
        return recorded_picture(shown_frame_, size, caption);
    }
    return standby_picture(size, caption);
}

// Compares the wanted file and offset with two records: the shown_ fields, what the monitor holds,
// and the pending_ fields, what the loader was asked for. It draws when the wanted frame is
// already held or no segment covers the position; otherwise it makes sure a request is under way
// and returns, and _on_frame_loaded calls it again.
void StoredFootageTab::_render_monitor_frame()
{
    // The recorded frame for the position comes from the loader thread; until
    // it arrives the monitor keeps its picture.
    // A file that is gone comes back from the loader as an empty frame: the
    // standby screen, without the window asking the disk.
    const ClipEntry* segment = _segment_at(current_seconds_);
    if (segment && !segment->file_path.empty()) {
        // Offset into the file in milliseconds: a segment starting at 36000 and position 36090
        // give 90000.
        const std::int64_t offset_ms = std::max(0, current_seconds_ - segment->start_sec) * std::int64_t{1000};
        if (segment->file_path != shown_path_ || offset_ms != shown_offset_ms_) {
            // Repeated renders, from a resize for instance, must not queue the same frame again. A
            // pending_request_ of 0 means nothing is outstanding, so a request number must not be
            // 0.
            if (segment->file_path != pending_path_ || offset_ms != pending_offset_ms_ || !pending_request_) {
                pending_request_ = frame_loader_->request(segment->file_path, offset_ms, archive_folder_);
                pending_path_ = segment->file_path;
                pending_offset_ms_ = offset_ms;
                pending_camera_ = segment->camera;
            }
            return;
        }
    } else {
        // Forgetting the request makes _on_frame_loaded drop a frame still on its way, which would
        // otherwise replace the standby screen.
        pending_request_ = 0;
        shown_frame_.release();
        shown_path_.clear();
        // No real offset is negative, so -1 selects the standby picture and forces a new request
        // when a segment is reached again.
        shown_offset_ms_ = -1;
    }
    monitor_->setPixmap(QPixmap::fromImage(_current_picture(monitor_->size(), false)));
    if (fullscreen_viewer_ && fullscreen_viewer_->isVisible())
        fullscreen_viewer_->update_frame();
}

// Accepts just the answer to the latest request; frames for positions the user has already left
// are dropped.
void StoredFootageTab::_on_frame_loaded(quint64 request, const cv::Mat& frame)
{
    if (request != pending_request_)
        return;
    pending_request_ = 0;
    // The assignment shares the pixel buffer by reference count and copies no pixels.
    shown_frame_ = frame;
    // Path and offset are recorded even when the frame is empty. Without that the render below
    // would find the wanted frame missing and ask for it again, without end.
    shown_path_ = pending_path_;
    shown_offset_ms_ = pending_offset_ms_;
    shown_camera_ = pending_camera_;
    pending_path_.clear();
    pending_offset_ms_ = -1;
    _render_monitor_frame();
}

// The double-click is consumed here. A resize redraws the picture for the new size and still goes
// on to the label.
bool StoredFootageTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == monitor_) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            _toggle_fullscreen();
            return true;
        }
        if (event->type() == QEvent::Resize)
            _render_monitor_frame();
    }
    return QWidget::eventFilter(watched, event);
}

bool StoredFootageTab::export_running() const { return export_worker_->running(); }

// Runs its checks in order of cost to the user: a clip without a file and a running export are
// refused before the save dialog opens, the chosen folder afterwards. The worker then copies in
// the background and _on_export_finished reports the outcome.
void StoredFootageTab::_export_clip(const ClipEntry& clip)
{
    if (!clip.is_real || clip.file_path.empty()) {
        prompts_().inform(this, QStringLiteral("Export Virtual Segment"),
                          QStringLiteral("This recording entry is a virtual event index.\nPhysical MP4 footage was not "
                                         "archived on disk for this time window."));
        return;
    }
    if (export_worker_->running()) {
        prompts_().inform(this, QStringLiteral("Export In Progress"),
                          QStringLiteral("Another clip is still being exported.\n\nPlease wait until it has finished."));
        return;
    }
    const auto target = prompts_().ask_save_file(this, QStringLiteral("Export Surveillance Video Clip"),
                                                 export_file_name(clip.camera, clip.date, clip.time_range),
                                                 QStringLiteral("MP4 Video Files (*.mp4);;All Files (*.*)"));
    // A cancelled dialog or an empty name ends the export without a message.
    if (!target || target->isEmpty())
        return;
    const std::filesystem::path destination = target->toStdString();
    if (is_in_camera_folder(archive_folder_, destination)) {
        prompts_().warn(this, QStringLiteral("Export Not Saved"),
                        QStringLiteral("The camera folders of the archive hold only the recorder's own files.\n\n"
                                       "Please choose a folder outside %1 for the exported clip.")
                            .arg(QString::fromStdString(archive_folder_.string())));
        return;
    }
    export_worker_->start(clip.file_path, destination, archive_folder_);
    export_status_->setText(QStringLiteral("Exporting %1…").arg(QString::fromStdString(destination.filename().string())));
    export_status_->show();
}

// An empty error text means success. The status line is hidden first, so it goes away on failure
// as well.
void StoredFootageTab::_on_export_finished(const QString& target, const QString& error, qint64 bytes)
{
    export_status_->hide();
    if (!error.isEmpty()) {
        prompts_().critical(this, QStringLiteral("Export Failed"),
                            QStringLiteral("Failed to export video clip:\n\n%1").arg(error));
        return;
    }
    // Megabytes of 1024 x 1024 bytes: 15728640 bytes show as 15.00.
    const double megabytes = static_cast<double>(bytes) / 1048576.0;
    prompts_().inform(this, QStringLiteral("Export Complete"),
                      QStringLiteral("Surveillance footage successfully exported (%1 MB):\n\n%2")
                          .arg(QString::number(megabytes, 'f', 2), target));
}

void StoredFootageTab::_export_current_timecode()
{
    const ClipEntry* segment = _segment_at(current_seconds_);
    // With exactly one recording in the pull there is no doubt which one is meant, so it is
    // exported even when the position lies outside it.
    if (!segment && cached_real_recordings_.size() == 1)
        segment = &cached_real_recordings_.front();
    if (!segment) {
        prompts_().inform(this, QStringLiteral("Export Clip"),
                          QStringLiteral("No physical CCTV recording found at the current timeline position.\n\nPlease "
                                         "drag the scrubber to a recorded segment or click 'Export' next to a clip in "
                                         "the table below."));
        return;
    }
    // Exports a copy: a scan refresh handled while a prompt is open can replace the list that
    // segment points into.
    _export_clip(ClipEntry(*segment));
}

// A viewer that is closed but not yet destroyed counts as gone, so the next call opens a new one.
void StoredFootageTab::_toggle_fullscreen()
{
    if (fullscreen_viewer_ && fullscreen_viewer_->isVisible()) {
        fullscreen_viewer_->close();
        return;
    }
    auto* viewer = new CCTVFullscreenViewer(*this);
    fullscreen_viewer_ = viewer;
    connect(viewer, &QObject::destroyed, this, [this, viewer] {
        if (fullscreen_viewer_ == viewer) // a closed one may go after a new one opened
            fullscreen_viewer_ = nullptr;
        _render_monitor_frame();
    });
    // The page's screen, set as geometry too: a display without a window
    // manager leaves a full-screen request at the window's own size.
    viewer->setGeometry(screen()->geometry());
    viewer->showFullScreen();
    // With the viewer as context, the delayed call is dropped if the viewer is destroyed within
    // these 60 ms.
    QTimer::singleShot(60, fullscreen_viewer_, &CCTVFullscreenViewer::update_frame);
}

} // namespace qv
