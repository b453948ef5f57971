/*
 * Lets an administrator choose where recordings go, how long each segment is and at what disk
 * usage clean-up starts, and shows the health of the saved target. The constructor fills the form
 * from the stored configuration and then starts a first status query. File system work runs
 * through two jobs with a time limit, status_ for the health panel and write_check_ for the typed
 * path, and their callbacks update the widgets or carry a save forward. A save passes the
 * administrator gate, the write check and a second session check before it is stored as one
 * change. Only after the commit is the configuration reloaded, the panel refreshed and saved()
 * emitted.
 */
#include "ui/settings/settings_storage_page.h"

#include "database/admin_change.h"
#include "ui/shell/admin_gate.h"
#include "utils/text.h"

#include "storage/storage_manager.h"
#include "ui/widgets/settings_card.h"
#include "ui/shell/user_prompts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <tuple>

namespace qv {

namespace {

// One line per save for the administrators' trail.
std::string storage_summary(const StorageSettings& settings)
{
    // _save_checked compares two of these strings to decide whether a save is recorded, so a
    // setting left out of this text could change without a line in the trail. Both paths are
    // listed whichever mode is active.
    return settings.storage_mode + ", local " + settings.local_dir.string() + ", share " +
           settings.nas_path.string() + ", recording " + (settings.recording_enabled ? "on" : "off") + ", " +
           std::to_string(settings.chunk_duration_sec) + " s chunks, clean-up at " +
           decimal_text(settings.max_disk_usage_pct) + "%";
}

// Pairs the label shown in the segment list with the seconds stored as that item's data; a save
// reads the data, not the label.
struct SegmentLength {
    const char* text;
    int seconds;
};

// The first entry doubles as the fallback when the stored length matches none of these, so its
// position matters.
constexpr SegmentLength kSegmentLengths[] = {
    {"5 Minutes (Standard - 300s)", 300},
    {"10 Minutes (600s)", 600},
    {"15 Minutes (900s)", 900},
    {"1 Minute (Testing - 60s)", 60},
};

// Builds the whole style sheet anew for each state of the health bar. The chunk colour fills %1
// and the text colour %2, although %2 comes first in the text.
QString bar_style(const QString& chunk, const QString& text_colour)
{
    return QStringLiteral("QProgressBar { border: 1px solid #CBD5E1; border-radius: 5px; text-align: center;"
                          " color: %2; font-weight: bold; } QProgressBar::chunk { background-color: %1;"
                          " border-radius: 4px; }")
        .arg(chunk, text_colour);
}

} // namespace

// Prompts are kept as a function and called at each use, so the page holds no UserPrompts
// reference of its own. The one status_timeout limits both the status query and the write check.
SettingsStoragePage::SettingsStoragePage(DatabaseManager& db, StorageManager& storage, PromptsSource prompts,
                                         QWidget* parent, std::chrono::milliseconds status_timeout)
    : QWidget(parent), db_(db), storage_(storage), prompts_(std::move(prompts)), status_timeout_(status_timeout),
      status_(*this, "StorageStatus"), write_check_(*this, "StorageWriteCheck")
{
    setObjectName(QStringLiteral("settingsStoragePage"));
    QVBoxLayout* column = nullptr;
    make_settings_scroll(this, &column);
    column->addWidget(_build_target_card());
    column->addWidget(_build_quota_card());
    auto* save_row = new QHBoxLayout();
    save_button_ = new QPushButton(QStringLiteral("Save Storage Preferences"), this);
    save_button_->setStyleSheet(QStringLiteral("QPushButton { background-color: #2563EB; color: white; border: none;"
                                               " font-weight: bold; } QPushButton:hover { background-color: #1D4ED8; }"));
    save_row->addStretch(1);
    save_row->addWidget(save_button_);
    column->addLayout(save_row);
    column->addStretch(1);

    connect(save_button_, &QPushButton::clicked, this, &SettingsStoragePage::_save_storage_preferences);
    // Has to come after the cards are built, because it writes to health_bar_ and health_detail_
    // at once.
    refresh_status();
}

QWidget* SettingsStoragePage::_build_target_card()
{
    // A snapshot of the settings: the form shows the values as they were when the page was built,
    // and nothing here rewrites the fields after a later reload.
    const StorageSettings settings = storage_.config().settings();
    SettingsCard card = make_settings_card(
        QStringLiteral("CCTV Footage Archiving & Storage Destination"),
        QStringLiteral("Configure physical storage targets, network NAS shares, and chunk segmentation parameters."),
        this);
    QFormLayout* form = add_settings_form(card);
    recording_check_ = new QCheckBox(QStringLiteral("Enable Continuous CCTV Footage Recording"), card.frame);
    recording_check_->setChecked(settings.recording_enabled);
    form->addRow(recording_check_);

    auto* target_row = new QHBoxLayout();
    local_radio_ = new QRadioButton(QStringLiteral("Local Drive / NVMe Storage"), card.frame);
    nas_radio_ = new QRadioButton(QStringLiteral("Network Attached Storage (NAS / SMB Share)"), card.frame);
    // The group makes the two targets exclusive. A stored mode other than "nas" selects the local
    // button, so one of them is checked from the start.
    auto* group = new QButtonGroup(card.frame);
    group->addButton(local_radio_);
    group->addButton(nas_radio_);
    (settings.storage_mode == "nas" ? nas_radio_ : local_radio_)->setChecked(true);
    target_row->addWidget(local_radio_);
    target_row->addWidget(nas_radio_);
    target_row->addStretch(1);
    form->addRow(QStringLiteral("Storage Target:"), target_row);

    auto* path_row = new QHBoxLayout();
    // The configured folder: the window never asks a share whether it is there.
    path_edit_ = new QLineEdit(QString::fromStdString(storage_.config().configured_directory().string()), card.frame);
    // Qt cuts text that is over the limit, including the configured path just placed in the field.
    path_edit_->setMaxLength(1024);
    browse_button_ = new QPushButton(QStringLiteral("Browse Folder..."), card.frame);
    test_button_ = new QPushButton(QStringLiteral("Test Write Access"), card.frame);
    path_row->addWidget(path_edit_, 1);
    path_row->addWidget(browse_button_);
    path_row->addWidget(test_button_);
    form->addRow(QStringLiteral("Target Destination Directory / UNC Path:"), path_row);

    segment_combo_ = new QComboBox(card.frame);
    for (const SegmentLength& length : kSegmentLengths)
        segment_combo_->addItem(QString::fromUtf8(length.text), length.seconds);
    // findData gives -1 for a length not in the list, and max turns that into index 0. A stored
    // 120 s therefore shows as 5 minutes, and saving the page then stores 300.
    segment_combo_->setCurrentIndex(std::max(segment_combo_->findData(settings.chunk_duration_sec), 0));
    form->addRow(QStringLiteral("Video Segment Length:"), segment_combo_);

    connect(browse_button_, &QPushButton::clicked, this, &SettingsStoragePage::_browse_folder);
    connect(test_button_, &QPushButton::clicked, this, &SettingsStoragePage::_test_write_access);
    return card.frame;
}

QWidget* SettingsStoragePage::_build_quota_card()
{
    SettingsCard card = make_settings_card(
        QStringLiteral("Disk Quota Management & Circular FIFO Auto-Purge"),
        QStringLiteral("Prevents drive exhaustion by automatically pruning the oldest video segments when storage "
                       "reaches quota."),
        this);
    // The cast drops the fraction, so a stored 87.5 becomes 87.
    const int purge = static_cast<int>(storage_.config().max_disk_usage_pct());
    auto* label_row = new QHBoxLayout();
    label_row->addWidget(new QLabel(QStringLiteral("Auto-Purge Threshold Limit:"), card.frame));
    purge_label_ = new QLabel(card.frame);
    purge_label_->setStyleSheet(QStringLiteral("QLabel { color: #F59E0B; font-weight: bold; }"));
    label_row->addWidget(purge_label_);
    label_row->addStretch(1);
    card.body->addLayout(label_row);
    purge_slider_ = new QSlider(Qt::Horizontal, card.frame);
    purge_slider_->setRange(60, 95);
    // The slider works in whole percent from 60 to 95; a stored 50 shows as 60, and that is the
    // value the next save writes.
    purge_slider_->setValue(std::clamp(purge, 60, 95));
    card.body->addWidget(purge_slider_);
    auto* hint = new QLabel(QStringLiteral("When disk consumption reaches this threshold, Quorvantel automatically "
                                           "deletes the oldest recorded clips until usage falls 5% below the limit."),
                            card.frame);
    hint->setObjectName(QStringLiteral("mutedTitle"));
    hint->setWordWrap(true);
    card.body->addWidget(hint);

    auto* health = new QFrame(card.frame);
    health->setObjectName(QStringLiteral("settingsSourcePanel"));
    auto* health_column = new QVBoxLayout(health);
    auto* health_head = new QHBoxLayout();
    auto* health_title = new QLabel(QStringLiteral("REAL-TIME STORAGE HEALTH & VOLUME METRICS"), health);
    health_title->setStyleSheet(QStringLiteral("QLabel { font-size: 10px; font-weight: 800; }"));
    refresh_button_ = new QPushButton(QStringLiteral("Refresh Status"), health);
    refresh_button_->setFlat(true);
    refresh_button_->setCursor(Qt::PointingHandCursor);
    refresh_button_->setStyleSheet(QStringLiteral("QPushButton { color: #2563EB; border: none; background: transparent;"
                                                  " text-decoration: underline; padding: 0; }"));
    health_head->addWidget(health_title);
    health_head->addStretch(1);
    health_head->addWidget(refresh_button_);
    health_column->addLayout(health_head);
    health_bar_ = new QProgressBar(health);
    health_bar_->setFixedHeight(18);
    // _show_status clamps to this same range, as QProgressBar ignores a value outside it.
    health_bar_->setRange(0, 100);
    health_bar_->setTextVisible(true);
    health_column->addWidget(health_bar_);
    health_detail_ = new QLabel(QStringLiteral("Querying storage metrics..."), health);
    health_detail_->setWordWrap(true);
    // Paths and error messages end up in this label; plain text keeps Qt from reading markup in
    // them.
    health_detail_->setTextFormat(Qt::PlainText);
    health_detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    health_column->addWidget(health_detail_);
    card.body->addWidget(health);

    // Called once by hand because the slider got its value before the signal was connected;
    // without that call the label would stay empty until the first move.
    const auto show_purge = [this](int value) { purge_label_->setText(QStringLiteral("%1% Capacity").arg(value)); };
    show_purge(purge_slider_->value());
    connect(purge_slider_, &QSlider::valueChanged, this, show_purge);
    connect(refresh_button_, &QPushButton::clicked, this, &SettingsStoragePage::refresh_status);
    return card.frame;
}

// Puts the panel in a neutral grey state first, so old figures are not taken for current ones
// while the query runs. The work lambda captures the probe and not the page; only the completion
// callback touches widgets.
void SettingsStoragePage::refresh_status()
{
    // The saved target, not the path being edited.
    health_bar_->setValue(0);
    health_bar_->setFormat(QString::fromUtf8("Checking…"));
    health_bar_->setStyleSheet(bar_style(QStringLiteral("#94A3B8"), QStringLiteral("#0F172A")));
    health_detail_->setText(QString::fromUtf8("Checking…"));
    // The probe holds only shared configuration and disk source: a query
    // blocked in the file system may outlive this page.
    status_.start([probe = storage_.status_probe()](const std::atomic<bool>&) { return probe(); },
                  [this](OneShotJob<StorageStatus>::Outcome outcome) {
                      if (outcome.value) {
                          _show_status(*outcome.value);
                          return;
                      }
                      // A query that timed out or failed is shown through the same path as an
                      // offline target. Only the error is filled in here, so the red display
                      // depends on a new StorageStatus having is_accessible false.
                      StorageStatus failed;
                      failed.error = outcome.timed_out ? storage_status_timeout_text(status_timeout_) : outcome.error;
                      _show_status(failed);
                  },
                  status_timeout_);
}

// Draws one finished result, either from the probe or from the failure built in refresh_status.
void SettingsStoragePage::_show_status(const StorageStatus& status)
{
    // Brings back the percentage text that refresh_status replaced with its waiting message.
    health_bar_->setFormat(QStringLiteral("%p%"));
    if (!status.is_accessible) {
        // This 100 is not a measured usage; it fills the bar so that the red covers its whole
        // width.
        health_bar_->setValue(100);
        health_bar_->setStyleSheet(bar_style(QStringLiteral("#DC2626"), QStringLiteral("white")));
        health_detail_->setText(QStringLiteral("Target path is inaccessible or offline: %1")
                                    .arg(QString::fromStdString(status.error.value_or("Network failure"))));
        return;
    }
    // The bar gets whole percent, so 84.9 shows as 84, while the colour choice and the detail text
    // use the unrounded figure.
    const int shown = std::clamp(static_cast<int>(status.used_pct), 0, 100);
    health_bar_->setValue(shown);
    // The quota is tested before the fixed 75 mark. With a quota of 85, usage of 85 is red, 80 is
    // amber and 74.9 is green; with a quota of 70, usage of 72 is already red and amber is never
    // reached.
    const QString colour = status.used_pct >= status.max_quota_pct ? QStringLiteral("#EF4444")
                           : status.used_pct >= 75.0               ? QStringLiteral("#F59E0B")
                                                                   : QStringLiteral("#10B981");
    health_bar_->setStyleSheet(bar_style(colour, QStringLiteral("#0F172A")));
    // Keeps the chosen colour readable without parsing the style sheet.
    health_bar_->setProperty("chunkColour", colour);
    // All six values go in through one arg call, which replaces the markers in a single pass, so a
    // "%2" inside the target path is left as it is. The percent sign after %5 and %6 is literal.
    health_detail_->setText(
        QStringLiteral("Active Target: %1\nUsed: %2 GB / %3 GB total  |  Available Free: %4 GB (%5% consumed)  |  "
                       "Auto-Purge Threshold: %6%")
            .arg(QString::fromStdString(status.target_path), QString::number(status.used_gb, 'f', 1),
                 QString::number(status.total_gb, 'f', 1), QString::number(status.free_gb, 'f', 1),
                 QString::number(status.used_pct, 'f', 1), QString::number(status.max_quota_pct)));
}

// Puts the chosen folder in the field and stores nothing; a cancelled dialog leaves the field as
// it was. The health panel goes on describing the saved target until a save succeeds.
void SettingsStoragePage::_browse_folder()
{
    const auto chosen = prompts_().ask_folder(this, QStringLiteral("Select CCTV Footage Archive Directory"),
                                              path_edit_->text().trimmed());
    if (!chosen)
        return;
    // cleanPath works with forward slashes, so the conversion to native separators comes last. On
    // Windows "D:/cctv//day/.." becomes "D:\cctv".
    path_edit_->setText(QDir::toNativeSeparators(QDir::cleanPath(*chosen)));
    refresh_status();
}

// Shared by the test button and the save, which differ only in the continuation they pass. The
// continuation receives a WriteCheck whether the job finished, failed or ran out of time, so
// callers need no separate error path.
void SettingsStoragePage::_check_write_access(const QString& path, std::function<void(const WriteCheck&)> then)
{
    write_check_.start(
        [folder = path.toStdString()](const std::atomic<bool>&) {
            // The work lambda owns its copy of the folder and does not touch the page, so a
            // blocked share cannot leave it reading widgets.
            WriteCheck check;
            std::tie(check.ok, check.message) = StorageManager::test_write_permissions(folder);
            // With the error code overload an unreachable path gives false instead of an
            // exception, so the message from the write test still reaches the caller.
            std::error_code ec;
            check.folder_exists = std::filesystem::is_directory(folder, ec);
            return check;
        },
        [this, then = std::move(then)](OneShotJob<WriteCheck>::Outcome outcome) {
            if (outcome.value) {
                then(*outcome.value);
                return;
            }
            // Only the message is set; ok and folder_exists keep the defaults of WriteCheck, which
            // must mean failure here.
            WriteCheck failed;
            failed.message = outcome.timed_out ? storage_status_timeout_text(status_timeout_) : outcome.error;
            then(failed);
        },
        status_timeout_);
}

// Tests the path as typed, saved or not, and only reports the result.
void SettingsStoragePage::_test_write_access()
{
    _check_write_access(path_edit_->text().trimmed(), [this](const WriteCheck& check) {
        if (check.ok)
            prompts_().inform(this, QStringLiteral("Storage Access Verified"), QString::fromStdString(check.message));
        else
            prompts_().warn(this, QStringLiteral("Storage Access Failed"),
                            QStringLiteral("Unable to verify write access:\n\n%1")
                                .arg(QString::fromStdString(check.message)));
    });
}

// The gate covers the start of the save only. The write check finishes later, which is why
// _save_checked asks about the session again.
void SettingsStoragePage::_save_storage_preferences()
{
    run_as_admin(this, db_, prompts_(), [this] { _save_unlocked(); });
}

// The trimmed path is copied into the continuation, so the path stored is the one that was checked
// even if the field is edited meanwhile. Mode, recording, segment length and threshold are read
// later, in _save_checked.
void SettingsStoragePage::_save_unlocked()
{
    const QString path = path_edit_->text().trimmed();
    if (path.isEmpty()) {
        prompts_().warn(this, QStringLiteral("Invalid Path"),
                        QStringLiteral("Please specify a valid local directory or network UNC path."));
        return;
    }
    _check_write_access(path, [this, path](const WriteCheck& check) { _save_checked(path, check); });
}

// Last stage of a save, run when the write check has reported. Each early return before the store
// leaves the stored settings untouched.
void SettingsStoragePage::_save_checked(const QString& path, const WriteCheck& check)
{
    // The question appears only after a failed check, so a share that is offline for now can still
    // be configured on purpose.
    if (!check.ok && !prompts_().ask_yes_no(this, QStringLiteral("Permission Warning"),
                                            QStringLiteral("Could not verify write permissions for this path:\n%1\n\n"
                                                           "Do you still wish to save this configuration?")
                                                .arg(QString::fromStdString(check.message)),
                                            true))
        return;
    // Placed after the question, since the session may have closed while the check ran or the
    // dialog was open.
    if (!admin_still_open(this, db_, prompts_()))
        return;

    StorageConfig& config = storage_.config();
    // Taken before the store: it supplies both the "before" text of the trail and the path of the
    // mode that is not selected.
    const StorageSettings current = config.settings();
    const bool nas = nas_radio_->isChecked();
    // Only the selected mode's path takes the typed text. Saving a share leaves local_dir as it
    // was, and saving a local folder leaves nas_path, so switching modes does not lose the other
    // path.
    const std::string local_dir = nas ? current.local_dir.string() : path.toStdString();
    const std::string nas_path = nas ? path.toStdString() : current.nas_path.string();
    const int seconds = segment_combo_->currentData().toInt();
    try {
        // Storing, recording and committing belong to this one change. If a step throws, commit is
        // not reached and the handler reports the error, with no reload and no saved().
        AdminChange change(db_);
        config.store(nas ? "nas" : "local", local_dir, nas_path, recording_check_->isChecked(), seconds,
                     static_cast<double>(purge_slider_->value()));
        const std::string before = storage_summary(current);
        // Read back from the database, because config is not reloaded until after the commit. The
        // trail thus shows what was really stored, and a save that alters nothing adds no line.
        const std::string after = storage_summary(StorageConfig::read(db_));
        if (before != after)
            change.record("Storage settings", before, after);
        change.commit();
    } catch (const std::exception& error) {
        prompts_().critical(this, QStringLiteral("Save Failed"),
                            QStringLiteral("The storage settings could not be saved: %1").arg(error.what()));
        return;
    }
    // Must follow the commit and come before the lines below: local_dir() and the status refresh
    // are meant to see the new values.
    config.reload();
    // Where new chunks go: the share when it was there a moment ago, else the local folder.
    const std::filesystem::path active_directory =
        nas && check.folder_exists ? std::filesystem::path(nas_path) : config.local_dir();
    refresh_status();
    emit saved();
    // With NAS selected and its folder not found by the check, this reads "Target Mode: NAS" next
    // to the local folder as active directory.
    prompts_().inform(
        this, QStringLiteral("Storage Preferences Saved"),
        QStringLiteral("Storage and CCTV archiving settings have been updated successfully:\n\n"
                       "• Recording Status: %1\n• Target Mode: %2\n• Active Directory: %3\n"
                       "• Segment Chunk Duration: %4\n• FIFO Purge Threshold: %5%")
            .arg(recording_check_->isChecked() ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
                 nas ? QStringLiteral("NAS") : QStringLiteral("LOCAL"),
                 QString::fromStdString(active_directory.string()), segment_combo_->currentText())
            .arg(purge_slider_->value()));
}

} // namespace qv
