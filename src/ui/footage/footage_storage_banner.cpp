/*
 * Builds the banner's widgets once and then repaints them for one of three looks: grey while the
 * storage state is unknown, green when the target is reachable, red when it is not. Both show
 * functions set the same texts and styles in full, so they can be called in any order and
 * repeatedly without a trace of the previous look. Nothing here reads a disk or reacts to a click:
 * the status is handed in, and the buttons are reached through the accessors for the owner to
 * connect.
 */
#include "ui/footage/footage_storage_banner.h"

#include "storage/storage_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {
// Fixed notation with one digit after the point: 1234.56 becomes "1234.6", not an exponent form.
QString one_decimal(double value) { return QString::number(value, 'f', 1); }
} // namespace

// Leaves the labels empty and unstyled; a show function has to run before the banner says
// anything.
FootageStorageBanner::FootageStorageBanner(QWidget* parent) : QFrame(parent)
{
    // The style sheets set later select the frame by this name; without it their background and
    // border would match nothing.
    setObjectName(QStringLiteral("footageStorageBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    auto* texts = new QVBoxLayout();
    tag_ = new QLabel(this);
    tag_->setObjectName(QStringLiteral("footageStorageTag"));
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("footageStorageTitle"));
    title_->setWordWrap(true);
    description_ = new QLabel(this);
    description_->setObjectName(QStringLiteral("footageStorageDescription"));
    description_->setWordWrap(true);
    // The stretch after the tag keeps its coloured background as wide as its text instead of the
    // whole column.
    auto* tag_row = new QHBoxLayout();
    tag_row->addWidget(tag_);
    tag_row->addStretch(1);
    texts->addLayout(tag_row);
    texts->addWidget(title_);
    texts->addWidget(description_);
    row->addLayout(texts, 1);
    open_button_ = new QPushButton(QStringLiteral("Open Storage Folder"), this);
    open_button_->setObjectName(QStringLiteral("footageOpenFolderButton"));
    // A doubled ampersand shows as one; a single one would mark a keyboard shortcut.
    rescan_button_ = new QPushButton(QStringLiteral("Sync && Rescan"), this);
    rescan_button_->setObjectName(QStringLiteral("footageRescanButton"));
    settings_button_ = new QPushButton(QStringLiteral("Storage Settings"), this);
    settings_button_->setObjectName(QStringLiteral("footageStorageSettingsButton"));
    for (QPushButton* button : {open_button_, rescan_button_, settings_button_})
        row->addWidget(button);
}

void FootageStorageBanner::show_checking(const QString& target)
{
    // The id selector keeps the border and background on the frame itself; a bare rule would
    // cascade to the labels and buttons inside it.
    setStyleSheet(QStringLiteral("#footageStorageBanner { background: #F8FAFC; border: 1px solid #CBD5E1;"
                                 " border-radius: 8px; }"));
    tag_->setText(QString::fromUtf8("ARCHIVE: CHECKING…"));
    tag_->setStyleSheet(QStringLiteral("color: #475569; background: #E2E8F0; font-weight: bold; padding: 2px 8px;"
                                       " border-radius: 4px;"));
    title_->setText(QStringLiteral("Footage Archive Pool: %1").arg(target));
    title_->setStyleSheet(QStringLiteral("color: #0F172A; font-weight: bold;"));
    description_->setText(QString::fromUtf8("Checking the storage destination… The indexed recordings can be "
                                            "searched and played meanwhile."));
    description_->setStyleSheet(QStringLiteral("color: #475569;"));
}

// Picks the look from is_accessible alone. The disk figures, the mode and the recording flag are
// read only when it is set, so a status that carries just a target path is enough for the offline
// look.
void FootageStorageBanner::show_status(const StorageStatus& status)
{
    const QString target = QString::fromStdString(status.target_path);
    if (status.is_accessible) {
        setStyleSheet(QStringLiteral("#footageStorageBanner { background: #F0FDF4; border: 1px solid #86EFAC;"
                                     " border-radius: 8px; }"));
        tag_->setText(QStringLiteral("ARCHIVE LINKED: ONLINE"));
        tag_->setStyleSheet(QStringLiteral("color: #16A34A; background: #DCFCE7; font-weight: bold; padding: 2px 8px;"
                                           " border-radius: 4px;"));
        // Both values go in with one arg call, which fills the markers in a single pass, so a
        // percent sign and digit inside the path is not taken for a marker.
        title_->setText(QStringLiteral("Active Footage Archive Pool: [%1 DISK]  %2")
                            .arg(QString::fromStdString(status.storage_mode).toUpper(), target));
        title_->setStyleSheet(QStringLiteral("color: #14532D; font-weight: bold;"));
        description_->setText(
            QStringLiteral("Storage Destination Connected | Available: %1 GB Free / %2 GB Total (%3% used) | %4 | "
                           "Direct Physical Playback Active")
                .arg(one_decimal(status.free_gb), one_decimal(status.total_gb), one_decimal(status.used_pct),
                     status.recording_enabled ? QStringLiteral("Continuous CCTV Recording ON")
                                              : QStringLiteral("Recording Paused in Settings")));
        description_->setStyleSheet(QStringLiteral("color: #166534;"));
    } else {
        setStyleSheet(QStringLiteral("#footageStorageBanner { background: #FEF2F2; border: 1px solid #FECACA;"
                                     " border-radius: 8px; }"));
        tag_->setText(QStringLiteral("ARCHIVE WARNING: OFFLINE"));
        tag_->setStyleSheet(QStringLiteral("color: #DC2626; background: #FEE2E2; font-weight: bold; padding: 2px 8px;"
                                           " border-radius: 4px;"));
        title_->setText(QStringLiteral("Storage Destination Inaccessible: %1").arg(target));
        title_->setStyleSheet(QStringLiteral("color: #991B1B; font-weight: bold;"));
        description_->setText(QStringLiteral(
            "Configured footage archive path does not exist or network share is offline. Click 'Storage Settings' "
            "to assign a valid local folder or NAS directory."));
        description_->setStyleSheet(QStringLiteral("color: #B91C1C;"));
    }
}

} // namespace qv
