#pragma once
// StoredFootageTab: the "Stored Footage & CCTV Archive Vault" page, behind
// the administrator PIN. Archive side: the storage banner, the filters and
// presets, the archive scan (on a worker thread, with a progress line) and
// the pull of the index into the clips table. Playback side: the monitor,
// which shows the recorded frame at the timeline position (decoded on a
// worker thread) or the standby screen, the step and play controls at five
// speeds, export of segment files (copied on a worker thread), and the
// full-screen viewer.
//
// User-interface thread only; the scan, the frame decoding and the export
// report back as queued signals. The database and the storage manager outlive the page.

#include "storage/archive_scan.h"
#include "storage/footage_clips.h"
#include "storage/storage_manager.h"
#include "threads/one_shot_job.h"
#include "ui/footage/footage_monitor_picture.h"

#include <QElapsedTimer>
#include <QWidget>
#include <opencv2/core/mat.hpp>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSlider;
class QTimeEdit;
class QTimer;

namespace qv {

class ArchiveScanWorker;
class CCTVFullscreenViewer;
class DatabaseManager;
class FootageClipsTable;
class FootageExportWorker;
class FootageStorageBanner;
class FootageTimeline;
class PlaybackFrameLoader;
class StorageManager;
class UserPrompts;
struct Camera;

class StoredFootageTab : public QWidget
{
    Q_OBJECT

public:
    using PromptsSource = std::function<UserPrompts&()>;
    static constexpr int kDefaultPosition = 9 * 3600;
    // How often a long scan that has added rows refreshes the clips table.
    static constexpr int kScanRefreshMs = 1000;

    StoredFootageTab(DatabaseManager& database, StorageManager& storage, PromptsSource prompts,
                     QWidget* parent = nullptr);
    ~StoredFootageTab() override;

    void set_mode(const QString& mode_id);
    // Refills the camera box (the window calls it whenever the page opens).
    void refresh_cameras();
    // Banner and pull: after the storage settings changed.
    void refresh_storage();

    // ---- Playback, also driven by the full-screen viewer
    int current_seconds() const { return current_seconds_; }
    bool is_playing() const { return is_playing_; }
    double playback_speed() const { return playback_speed_; }
    void _seek_offset(int delta_seconds);
    void _toggle_playback();
    void _play_clip_at(int second);
    void _export_clip(const ClipEntry& clip);
    void _export_current_timecode();
    void _render_monitor_frame();
    void _toggle_fullscreen();
    // The picture for the position at the given area size (recorded frame or standby).
    QImage _current_picture(QSize area, bool full_screen) const;

    // ---- Read by the viewer and by tests
    QString camera_text() const;
    QString date_text() const;
    QString pool_name() const;
    QString position_text() const;
    const std::vector<ClipEntry>& clips() const { return clips_; }
    const std::vector<ClipEntry>& cached_real_recordings() const { return cached_real_recordings_; }
    bool scan_running() const;
    // True while the storage status is being asked for (off the window's thread).
    bool status_pending() const { return status_job_.busy(); }
    // The archive folder the page works on: the storage's answer, or the configured one until it came.
    const std::filesystem::path& archive_folder() const { return archive_folder_; }
    // True while the monitor waits for a decoded frame.
    bool frame_pending() const { return pending_request_ != 0; }
    const cv::Mat& shown_frame() const { return shown_frame_; }
    const PlaybackFrameLoader& frame_loader() const { return *frame_loader_; }
    bool export_running() const;
    CCTVFullscreenViewer* fullscreen_viewer() const { return fullscreen_viewer_; }

    QComboBox* camera_box() const { return camera_box_; }
    QDateEdit* date_field() const { return date_field_; }
    QTimeEdit* start_field() const { return start_field_; }
    QTimeEdit* end_field() const { return end_field_; }
    QPushButton* pull_button() const { return pull_button_; }
    QPushButton* reset_button() const { return reset_button_; }
    QPushButton* preset_button(int index) const { return preset_buttons_.at(static_cast<std::size_t>(index)); }
    QPushButton* lock_button() const { return lock_button_; }
    FootageStorageBanner* banner() const { return banner_; }
    QLabel* scan_progress() const { return scan_progress_; }
    QLabel* result_count() const { return result_count_; }
    FootageClipsTable* table() const { return table_; }
    QLabel* monitor() const { return monitor_; }
    QSlider* timeline_slider() const;
    QPushButton* play_button() const { return play_button_; }
    QComboBox* speed_box() const { return speed_box_; }
    QLabel* position_label() const { return position_label_; }
    QPushButton* export_current_button() const { return export_current_button_; }
    QLabel* export_status() const { return export_status_; }
    QPushButton* fullscreen_button() const { return fullscreen_button_; }
    QTimer* playback_timer() const { return playback_timer_; }

signals:
    void lock_requested();
    // "Storage Settings": the window opens the storage settings.
    void storage_settings_requested();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _build_header();
    QWidget* _build_filters();
    QWidget* _build_player();
    QWidget* _build_results();
    void _wire();

    // Archive side (stored_footage_tab.cpp)
    void _update_storage_banner();
    void _pull_footage();
    void _start_scan(bool rescan);
    void _run_query(bool keep_position);
    void _on_scan_progress(int done, int total, int rows_changed);
    void _on_scan_finished(const ArchiveScanReport& report);
    void _open_storage_folder();
    void _apply_preset(int index);
    void _reset_filters();
    std::vector<Camera> _cameras_for_mode();

    // Playback side (stored_footage_playback.cpp)
    void _on_position_changed(int value);
    void _on_playback_tick();
    void _on_speed_changed(const QString& text);
    void _set_playing(bool playing);
    void _on_frame_loaded(quint64 request, const cv::Mat& frame);
    void _on_export_finished(const QString& target, const QString& error, qint64 bytes);
    const ClipEntry* _segment_at(int second) const;
    MonitorCaption _caption(bool full_screen) const;

    DatabaseManager& database_;
    StorageManager& storage_;
    PromptsSource prompts_;
    // Everything that may touch a share is asked off the window's thread.
    OneShotJob<StorageStatus> status_job_;
    std::optional<StorageStatus> last_status_;
    std::filesystem::path archive_folder_;
    QString current_mode_ = QStringLiteral("office");
    std::vector<Camera> cameras_;

    // The last pull: its window, entries and the position it set.
    std::optional<PullRequest> last_request_;
    std::vector<ClipEntry> clips_;
    std::vector<ClipEntry> cached_real_recordings_;
    int pull_position_ = 0;
    int rows_refreshed_ = 0;      // rows the running scan had added at the last refresh
    QElapsedTimer since_refresh_;
    bool rescan_box_pending_ = false;

    int current_seconds_ = kDefaultPosition;
    bool is_playing_ = false;
    double playback_speed_ = 1.0;

    // The frame on the monitor and the one being decoded.
    quint64 pending_request_ = 0;
    std::filesystem::path pending_path_;
    std::int64_t pending_offset_ms_ = -1;
    QString pending_camera_;
    cv::Mat shown_frame_;
    std::filesystem::path shown_path_;
    std::int64_t shown_offset_ms_ = -1;
    QString shown_camera_;

    ArchiveScanWorker* scan_worker_ = nullptr;
    PlaybackFrameLoader* frame_loader_ = nullptr;
    FootageExportWorker* export_worker_ = nullptr;
    CCTVFullscreenViewer* fullscreen_viewer_ = nullptr; // child; cleared when it is destroyed

    QComboBox* camera_box_ = nullptr;
    QDateEdit* date_field_ = nullptr;
    QTimeEdit* start_field_ = nullptr;
    QTimeEdit* end_field_ = nullptr;
    QPushButton* pull_button_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    std::vector<QPushButton*> preset_buttons_;
    QPushButton* lock_button_ = nullptr;
    FootageStorageBanner* banner_ = nullptr;
    QLabel* scan_progress_ = nullptr;
    QLabel* result_count_ = nullptr;
    FootageClipsTable* table_ = nullptr;
    QLabel* monitor_ = nullptr;
    FootageTimeline* timeline_ = nullptr;
    QPushButton* play_button_ = nullptr;
    QComboBox* speed_box_ = nullptr;
    QLabel* position_label_ = nullptr;
    QPushButton* export_current_button_ = nullptr;
    QLabel* export_status_ = nullptr;
    QPushButton* fullscreen_button_ = nullptr;
    QTimer* playback_timer_ = nullptr;
};

} // namespace qv
