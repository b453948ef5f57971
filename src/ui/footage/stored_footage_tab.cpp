// The page's layout and its archive side: banner, filters and presets, the
// archive scan and the pull into the clips table.

#include "ui/footage/stored_footage_tab.h"

#include "database/db_manager.h"
#include "storage/archive_scan_worker.h"
#include "storage/footage_export_worker.h"
#include "storage/playback_frame_loader.h"
#include "storage/storage_manager.h"
#include "ui/footage/cctv_fullscreen_viewer.h"
#include "ui/footage/footage_clips_table.h"
#include "ui/footage/footage_storage_banner.h"
#include "ui/footage/footage_timeline.h"
#include "ui/shell/user_prompts.h"
#include "utils/clock.h"
#include "utils/log.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimeEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <array>

namespace qv {

namespace {

constexpr const char* kLog = "StoredFootage";
// Selected by refresh_cameras when the box held no camera id before, or held one that is no longer
// listed.
constexpr std::int64_t kPreferredCameraId = 46;
// This entry is added without item data; an invalid currentData is how the rest of the page
// recognises "all cameras".
const QString kAllCameras = QStringLiteral("All Configured Cameras (All Channels)");

// One quick preset. The marker values let an entry change just the day or just the times and leave
// the other filter as the user set it.
struct Preset {
    const char* label;
    int day_offset; // 0 today, -1 yesterday; 1 keeps the date
    int start_sec;  // -1 keeps the times
    int end_sec;
};
// The buttons are created in this order and _apply_preset receives the index, so a button and its
// entry stay matched by position.
constexpr std::array<Preset, 6> kPresets{{
    {"Today", 0, -1, -1},
    {"Yesterday", -1, -1, -1},
    {"Morning (08:00 - 12:00)", 1, 8 * 3600, 12 * 3600},
    {"Afternoon (12:00 - 18:00)", 1, 12 * 3600, 18 * 3600},
    {"Night (18:00 - 23:59)", 1, 18 * 3600, kLastSecondOfDay},
    {"Full 24 Hours", 1, 0, kLastSecondOfDay},
}};

// Takes a second of the day, 0 to 86399. QTime wraps at midnight, so 86400 would come out as
// 00:00:00.
QTime time_of(int seconds) { return QTime(0, 0).addSecs(seconds); }

// Groups digits the English way whatever the system's locale: 12345 gives "12,345".
QString thousands(int value) { return QLocale(QLocale::English).toString(value); }

} // namespace

// The order matters: the workers come before _build_player, which connects one of them; all
// widgets come before _wire; the camera box is filled before the first query reads it.
// archive_folder_ starts as the configured directory and is later replaced by the folder that the
// status probe reports.
StoredFootageTab::StoredFootageTab(DatabaseManager& database, StorageManager& storage, PromptsSource prompts,
                                   QWidget* parent)
    : QWidget(parent), database_(database), storage_(storage), prompts_(std::move(prompts)),
      status_job_(*this, "FootageStatus"), archive_folder_(storage.config().configured_directory())
{
    setObjectName(QStringLiteral("storedFootageTab"));
    // The callback holds storage by reference, so the storage manager has to outlive the scan
    // worker.
    scan_worker_ = new ArchiveScanWorker(database_, [&storage] { return storage.open_chunk_paths(); }, this);
    frame_loader_ = new PlaybackFrameLoader(this);
    export_worker_ = new FootageExportWorker(this);
    playback_timer_ = new QTimer(this);
    playback_timer_->setInterval(1000);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(10);
    column->addWidget(_build_header());
    banner_ = new FootageStorageBanner(content);
    column->addWidget(banner_);
    scan_progress_ = new QLabel(content);
    scan_progress_->setObjectName(QStringLiteral("footageScanProgress"));
    scan_progress_->setStyleSheet(QStringLiteral("color: #2563EB; font-weight: bold;"));
    scan_progress_->hide();
    column->addWidget(scan_progress_);
    column->addWidget(_build_filters());
    auto* splitter = new QSplitter(Qt::Vertical, content);
    splitter->addWidget(_build_player());
    splitter->addWidget(_build_results());
    splitter->setSizes({460, 340});
    column->addWidget(splitter, 1);

    // Connected once everything is built, so setting initial values during the build triggers no
    // handler.
    _wire();
    refresh_cameras();
    _update_storage_banner();
    // The index as it stands; the archive is scanned when the page is shown.
    _run_query(false);
}

// Tears down what could still call into the page. Child objects are deleted by the base class
// after the page's own members are gone, so these steps cannot be left to it.
StoredFootageTab::~StoredFootageTab()
{
    if (fullscreen_viewer_) {
        // Deleting the viewer emits destroyed, whose handler would render the monitor of a page
        // that is being torn down.
        disconnect(fullscreen_viewer_, nullptr, this, nullptr);
        delete fullscreen_viewer_;
    }
    playback_timer_->stop();
    // Stopped here, while the members that the worker's signals lead to still exist.
    scan_worker_->stop();
}

QWidget* StoredFootageTab::_build_header()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout();
    auto* title = new QLabel(QStringLiteral("Stored Footage & CCTV Archive Vault"), header);
    title->setObjectName(QStringLiteral("contextTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    auto* subtitle = new QLabel(
        QStringLiteral("Precision historical recorded feed retrieval, timeline scrubbing & multi-camera archive"),
        header);
    subtitle->setObjectName(QStringLiteral("mutedTitle"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* badge = new QLabel(QStringLiteral("ADMIN CLEARANCE ACTIVE"), header);
    badge->setObjectName(QStringLiteral("footageAdminBadge"));
    badge->setStyleSheet(QStringLiteral("color: #FFFFFF; background: #16A34A; font-weight: bold; padding: 4px 10px;"
                                        " border-radius: 6px;"));
    row->addWidget(badge);
    lock_button_ = new QPushButton(QStringLiteral("Lock && Exit Admin"), header);
    lock_button_->setObjectName(QStringLiteral("footageLockButton"));
    lock_button_->setStyleSheet(QStringLiteral("background: #DC2626; color: white; font-weight: bold; padding: 6px 12px;"
                                               " border-radius: 6px;"));
    row->addWidget(lock_button_);
    return header;
}

// Editing a field here starts no query. The pull button, the reset button and the presets do that,
// by way of _pull_footage.
QWidget* StoredFootageTab::_build_filters()
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("footageFilterCard"));
    auto* grid = new QGridLayout(card);
    grid->addWidget(new QLabel(QStringLiteral("CAMERA CHANNEL:"), card), 0, 0);
    camera_box_ = new QComboBox(card);
    camera_box_->setObjectName(QStringLiteral("footageCameraBox"));
    camera_box_->setMinimumWidth(240);
    grid->addWidget(camera_box_, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("DATE (CALENDAR & DAY):"), card), 0, 1);
    date_field_ = new QDateEdit(now().date(), card);
    date_field_->setObjectName(QStringLiteral("footageDateField"));
    date_field_->setCalendarPopup(true);
    date_field_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    grid->addWidget(date_field_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("START TIME:"), card), 0, 2);
    // The start and end times set here are the same 08:00 to 18:00 that _reset_filters restores;
    // change them together.
    start_field_ = new QTimeEdit(QTime(8, 0), card);
    start_field_->setObjectName(QStringLiteral("footageStartField"));
    start_field_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    grid->addWidget(start_field_, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("END TIME:"), card), 0, 3);
    end_field_ = new QTimeEdit(QTime(18, 0), card);
    end_field_->setObjectName(QStringLiteral("footageEndField"));
    end_field_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    grid->addWidget(end_field_, 1, 3);
    pull_button_ = new QPushButton(QStringLiteral("Pull Stored Footage"), card);
    pull_button_->setObjectName(QStringLiteral("footagePullButton"));
    pull_button_->setStyleSheet(QStringLiteral("background: #2563EB; color: white; font-weight: bold; padding: 6px 12px;"));
    grid->addWidget(pull_button_, 1, 4);
    reset_button_ = new QPushButton(QStringLiteral("Reset"), card);
    reset_button_->setObjectName(QStringLiteral("footageResetButton"));
    grid->addWidget(reset_button_, 1, 5);

    auto* presets = new QHBoxLayout();
    presets->addWidget(new QLabel(QStringLiteral("Quick Presets:"), card));
    for (const Preset& preset : kPresets) {
        auto* button = new QPushButton(QString::fromLatin1(preset.label), card);
        button->setObjectName(QStringLiteral("footagePresetButton"));
        // The position in this list is the preset's index, which _wire hands to _apply_preset.
        preset_buttons_.push_back(button);
        presets->addWidget(button);
    }
    presets->addStretch(1);
    grid->addLayout(presets, 2, 0, 1, 6);
    return card;
}

QWidget* StoredFootageTab::_build_results()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* heading_row = new QHBoxLayout();
    auto* heading = new QLabel(QStringLiteral("Indexed Recording Segments (Matches for Selected Camera & Date Window)"), box);
    heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    heading_row->addWidget(heading, 1);
    // A placeholder until the first _run_query writes the real count.
    result_count_ = new QLabel(QStringLiteral("0 segments found"), box);
    result_count_->setObjectName(QStringLiteral("footageResultCount"));
    heading_row->addWidget(result_count_);
    column->addLayout(heading_row);
    table_ = new FootageClipsTable(box);
    column->addWidget(table_, 1);
    return box;
}

// Expects the header, banner, filters, player and table to be built, as it dereferences widgets
// from each of them. Run it once: a second run would connect every handler twice.
void StoredFootageTab::_wire()
{
    connect(lock_button_, &QPushButton::clicked, this, &StoredFootageTab::lock_requested);
    connect(banner_->open_button(), &QPushButton::clicked, this, &StoredFootageTab::_open_storage_folder);
    connect(banner_->rescan_button(), &QPushButton::clicked, this, [this] { _start_scan(true); });
    connect(banner_->settings_button(), &QPushButton::clicked, this, &StoredFootageTab::storage_settings_requested);
    connect(pull_button_, &QPushButton::clicked, this, &StoredFootageTab::_pull_footage);
    connect(reset_button_, &QPushButton::clicked, this, &StoredFootageTab::_reset_filters);
    for (std::size_t i = 0; i < preset_buttons_.size(); ++i)
        connect(preset_buttons_[i], &QPushButton::clicked, this, [this, i] { _apply_preset(static_cast<int>(i)); });
    // A changed camera or date redraws the monitor, because the standby caption shows both. The
    // clips stay those of the last pull.
    connect(camera_box_, &QComboBox::currentIndexChanged, this, &StoredFootageTab::_render_monitor_frame);
    connect(date_field_, &QDateEdit::dateChanged, this, &StoredFootageTab::_render_monitor_frame);
    // The table reports row numbers, which index clips_ as it was last given to show_clips; the
    // two must keep the same order.
    connect(table_, &FootageClipsTable::play_requested, this,
            [this](int row) { _play_clip_at(clips_.at(static_cast<std::size_t>(row)).start_sec); });
    connect(table_, &FootageClipsTable::export_requested, this,
            [this](int row) { _export_clip(clips_.at(static_cast<std::size_t>(row))); });
    connect(scan_worker_, &ArchiveScanWorker::progress, this, &StoredFootageTab::_on_scan_progress);
    connect(scan_worker_, &ArchiveScanWorker::finished, this, &StoredFootageTab::_on_scan_finished);
    connect(frame_loader_, &PlaybackFrameLoader::frame_loaded, this, &StoredFootageTab::_on_frame_loaded);
    connect(timeline_slider(), &QSlider::valueChanged, this, &StoredFootageTab::_on_position_changed);
    connect(playback_timer_, &QTimer::timeout, this, &StoredFootageTab::_on_playback_tick);
    connect(speed_box_, &QComboBox::currentTextChanged, this, &StoredFootageTab::_on_speed_changed);
}

// Relists the cameras for the mode. It starts no pull, so the clips on show stay until the next
// one.
void StoredFootageTab::set_mode(const QString& mode_id)
{
    current_mode_ = mode_id;
    refresh_cameras();
}

// A mode without cameras of its own falls back to the list across modes, so the box is not left
// with the "all" entry alone while cameras exist.
std::vector<Camera> StoredFootageTab::_cameras_for_mode()
{
    std::vector<Camera> cameras = database_.get_cameras(false, current_mode_.toStdString());
    if (cameras.empty())
        cameras = database_.get_cameras(false);
    return cameras;
}

// Rebuilds the box and restores the selection by camera id, since positions can shift between
// lists. If the database cannot be read, the error is logged and the box is filled from the
// previous cameras_.
void StoredFootageTab::refresh_cameras()
{
    // Read before clear() below drops the item data.
    const QVariant previous = camera_box_->currentData();
    try {
        cameras_ = _cameras_for_mode();
    } catch (const std::exception& error) {
        log_line(kLog, std::string("Cameras not read: ") + error.what());
    }
    // clear, addItem and setCurrentIndex would each be able to signal a changed index and redraw
    // the monitor for a half-filled box.
    const QSignalBlocker blocker(camera_box_);
    camera_box_->clear();
    camera_box_->addItem(kAllCameras);
    // The id has to be set on every camera listed here, as it is dereferenced without a check.
    // Name and type go in with one arg call, so a percent sign and digit in a name is not read as
    // a marker.
    for (const Camera& camera : cameras_)
        camera_box_->addItem(QStringLiteral("Camera #%1: %2 (%3)")
                                 .arg(*camera.id)
                                 .arg(QString::fromStdString(camera.name),
                                      QString::fromStdString(camera.camera_type).toUpper()),
                             QVariant::fromValue<qint64>(*camera.id));
    int index = previous.isValid() ? camera_box_->findData(previous) : -1;
    if (index < 0)
        index = camera_box_->findData(QVariant::fromValue<qint64>(kPreferredCameraId));
    // findData gives -1 when nothing matches; that becomes 0, the entry for all cameras.
    camera_box_->setCurrentIndex(std::max(index, 0));
}

// Runs the status probe and a pull side by side. The pull works with the folder known now; if the
// probe then reports another one, its handler scans and queries again.
void StoredFootageTab::refresh_storage()
{
    _update_storage_banner();
    _pull_footage();
}

// Each time the page is shown, the configuration is read again before the probe and the pull use
// it. Errors are logged here because an exception must not leave a Qt event handler.
void StoredFootageTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    try {
        storage_.config().reload();
        refresh_storage();
    } catch (const std::exception& error) {
        log_line(kLog, std::string("Error refreshing the page: ") + error.what());
    }
}

// Asks for the storage state in the background and returns at once. The grey "checking" look
// appears just before the first answer; later calls leave the last known state on the banner until
// the new one arrives.
void StoredFootageTab::_update_storage_banner()
{
    if (!last_status_)
        banner_->show_checking(QString::fromStdString(archive_folder_.string()));
    // The probe holds only shared configuration: a share that hangs may outlive the page.
    status_job_.start([probe = storage_.status_probe()](const std::atomic<bool>&) { return probe(); },
                      [this](OneShotJob<StorageStatus>::Outcome outcome) {
                          StorageStatus status;
                          // Without a value the probe failed or ran out of time. The status then
                          // names the page's present folder, so the comparison below sees no
                          // change and the clips stay as they are.
                          if (outcome.value) {
                              status = *outcome.value;
                          } else {
                              status.target_path = archive_folder_.string();
                              status.error = outcome.timed_out ? storage_status_timeout_text(kStorageStatusTimeout)
                                                               : outcome.error;
                          }
                          // Kept for _open_storage_folder, which decides from it instead of
                          // touching the disk.
                          last_status_ = status;
                          banner_->show_status(status);
                          const std::filesystem::path folder = status.target_path;
                          if (folder.empty() || folder == archive_folder_)
                              return;
                          // The share went missing or came back: the page follows the recordings.
                          archive_folder_ = folder;
                          // The scan indexes the new folder while the query shows what the index
                          // already holds for it. Keeping the position means a running playback is
                          // not thrown elsewhere by the switch.
                          _start_scan(false);
                          _run_query(true);
                      },
                      kStorageStatusTimeout);
}

QString StoredFootageTab::pool_name() const { return archive_folder_name(archive_folder_); }

// Takes a snapshot of the filters into last_request_. Later refreshes, during and after a scan,
// repeat that snapshot, so fields the user has edited but not pulled do not change the results.
// The scan it starts updates the index in the background; the query shows the index as it is now.
void StoredFootageTab::_pull_footage()
{
    _start_scan(false);
    PullRequest request;
    const QVariant camera = camera_box_->currentData();
    // No item data means all cameras, and camera_id then stays unset.
    if (camera.isValid())
        request.camera_id = camera.toLongLong();
    request.camera_text = camera_box_->currentText();
    request.date = date_text();
    // Milliseconds to whole seconds of the day: 08:00 is 28800000 ms, so 28800.
    request.start_sec = start_field_->time().msecsSinceStartOfDay() / 1000;
    request.end_sec = end_field_->time().msecsSinceStartOfDay() / 1000;
    last_request_ = request;
    _run_query(false);
}

// Runs last_request_ against the index and passes the result to the table, the count, the timeline
// and the monitor. With keep_position false, as after a pull, the timeline jumps to the position
// found; with true, as in a refresh, it moves only if playback is off and the user has not left
// the earlier position.
void StoredFootageTab::_run_query(bool keep_position)
{
    if (!last_request_) {
        // Before the first pull: the filters as they stand.
        last_request_ = PullRequest{std::nullopt, camera_box_->currentText(), date_text(),
                                    start_field_->time().msecsSinceStartOfDay() / 1000,
                                    end_field_->time().msecsSinceStartOfDay() / 1000};
        const QVariant camera = camera_box_->currentData();
        if (camera.isValid())
            last_request_->camera_id = camera.toLongLong();
    }
    const std::filesystem::path& folder = archive_folder_;
    const PullResult result = pull_clips(database_, *last_request_, folder);
    // The window actually used goes back into the fields and into the request, so the user sees it
    // and the next refresh repeats it.
    if (result.swapped) {
        const QSignalBlocker start_blocker(start_field_);
        const QSignalBlocker end_blocker(end_field_);
        start_field_->setTime(time_of(result.start_sec));
        end_field_->setTime(time_of(result.end_sec));
        last_request_->start_sec = result.start_sec;
        last_request_->end_sec = result.end_sec;
    }
    // Row numbers from the table refer to this list from here on. Replacing the next one also ends
    // the life of pointers obtained from _segment_at.
    clips_ = result.clips;
    cached_real_recordings_ = result.real;
    table_->show_clips(clips_, static_cast<int>(cached_real_recordings_.size()));
    const QString name = archive_folder_name(folder);
    result_count_->setText(
        result.real.empty()
            ? QStringLiteral("0 recordings found in '%1' for selected window").arg(name)
            : QStringLiteral("%1 recordings retrieved from '%2' (%3)")
                  .arg(result.real.size())
                  .arg(name, QString::fromStdString(folder.string())));

    // A refresh after the scan moves the position only where the pull left it.
    const bool move = !keep_position || (!is_playing_ && current_seconds_ == pull_position_);
    // Written after move was decided, which compares with the old value. Example: the pull went to
    // 30000 and the user dragged to 31000. A refresh that finds 28000 leaves the slider at 31000.
    pull_position_ = result.position;
    if (move) {
        timeline_slider()->setValue(result.position);
        // Read back because the slider limits values to its range. Storing the unlimited value
        // would make the next refresh believe the user had moved.
        pull_position_ = current_seconds_;
    }
    // Needed even after setValue: if the position is unchanged the slider signals nothing, yet the
    // segments under it may be new.
    _render_monitor_frame();
}

// A scan asked for by the rescan button sets the flag that leads to the closing message. An
// ordinary scan leaves the flag alone, so a page refresh does not cancel a message already due.
void StoredFootageTab::_start_scan(bool rescan)
{
    if (rescan)
        rescan_box_pending_ = true;
    // Progress counts changed rows from the start of a scan, so the count already shown and the
    // refresh clock start over with it.
    rows_refreshed_ = 0;
    since_refresh_.start();
    // The label appears both when a scan starts now and when one was already under way.
    if (scan_worker_->start(archive_folder_, rescan) || scan_worker_->is_running()) {
        scan_progress_->setText(QStringLiteral("Indexing archive: scanning folders…"));
        scan_progress_->show();
    }
}

bool StoredFootageTab::scan_running() const { return scan_worker_->is_running(); }

// Shows the file count on every report but queries again sparingly: only when more rows have
// changed than the table reflects, and at least kScanRefreshMs after the last refresh. With 200
// rows already reflected, a report of 200 updates just the label.
void StoredFootageTab::_on_scan_progress(int done, int total, int rows_changed)
{
    scan_progress_->setText(QStringLiteral("Indexing archive: %1 / %2 files").arg(thousands(done), thousands(total)));
    scan_progress_->show();
    if (rows_changed > rows_refreshed_ && since_refresh_.elapsed() >= kScanRefreshMs) {
        rows_refreshed_ = rows_changed;
        since_refresh_.restart();
        _run_query(true);
    }
}

// Picks up the rows changed since the last timed refresh, then closes the scan. Scans started by a
// pull end silently; one asked for by the button ends with a fresh pull result and a message.
void StoredFootageTab::_on_scan_finished(const ArchiveScanReport& report)
{
    if (report.rows_changed() > rows_refreshed_)
        _run_query(true);
    rows_refreshed_ = 0;
    // The label and the pending message are left for the scan that is still to finish.
    if (scan_worker_->is_running())
        return; // a rescan follows
    scan_progress_->hide();
    if (!rescan_box_pending_)
        return;
    // Cleared before the message opens, so another finish handled meanwhile does not show it a
    // second time.
    rescan_box_pending_ = false;
    _update_storage_banner();
    // The user asked for this one, so the timeline may move to the position found.
    _run_query(false);
    prompts_().inform(this, QStringLiteral("Storage Rescan Complete"),
                      QStringLiteral("Successfully rescanned archive directory:\n%1\n\nRetrieved %2 physical recording "
                                     "segments for current view.")
                          .arg(QString::fromStdString(archive_folder_.string()))
                          .arg(cached_real_recordings_.size()));
}

// Before the first status has arrived the folder is given the benefit of the doubt and passed to
// the file manager.
void StoredFootageTab::_open_storage_folder()
{
    const QString path = QString::fromStdString(archive_folder_.string());
    // What the last status query found: the window never asks a share itself.
    if (archive_folder_.empty() || (last_status_ && !last_status_->is_accessible)) {
        prompts_().warn(this, QStringLiteral("Storage Missing"),
                        QStringLiteral("Configured archive folder does not exist on disk:\n\n%1").arg(path));
        return;
    }
    // openUrl returns false when the desktop could not open the folder.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        prompts_().warn(this, QStringLiteral("Open Storage Folder"),
                        QStringLiteral("Could not launch file explorer for directory:\nNo file manager opened %1")
                            .arg(path));
}

// Sets the filters that the entry names and pulls at once. "Yesterday" changes the day and keeps
// the times; "Morning" keeps the day and sets 28800 to 43200.
void StoredFootageTab::_apply_preset(int index)
{
    const Preset& preset = kPresets.at(static_cast<std::size_t>(index));
    // Counted from the clock's date, not the field's, so pressing "Yesterday" twice does not go
    // back two days.
    if (preset.day_offset <= 0)
        date_field_->setDate(now().date().addDays(preset.day_offset));
    // start_sec alone decides for both times, so an entry has to set both or neither.
    if (preset.start_sec >= 0) {
        start_field_->setTime(time_of(preset.start_sec));
        end_field_->setTime(time_of(preset.end_sec));
    }
    _pull_footage();
}

// Goes back to today, 08:00 to 18:00 and all cameras. Index 0 is the "all" entry, not the
// preferred camera that refresh_cameras may select.
void StoredFootageTab::_reset_filters()
{
    date_field_->setDate(now().date());
    start_field_->setTime(QTime(8, 0));
    end_field_->setTime(QTime(18, 0));
    camera_box_->setCurrentIndex(0);
    _pull_footage();
}

QString StoredFootageTab::camera_text() const { return camera_box_->currentText(); }
// The same text serves as the date of a pull request and in the monitor's caption.
QString StoredFootageTab::date_text() const { return date_field_->date().toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace qv
