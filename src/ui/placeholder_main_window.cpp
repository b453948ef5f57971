/*
 * Prepares the camera table, reads the stored mode, shows a summary of it and then starts that
 * mode's cameras through a stream manager the window owns as its Qt parent. The cameras run from
 * construction until the close event.
 */
#include "ui/placeholder_main_window.h"

#include "database/db_manager.h"
#include "modes/mode_config.h"
#include "utils/log.h"
#include "video/multi_stream_manager.h"

#include <QCloseEvent>

#include <QLabel>
#include <QVBoxLayout>

namespace qv {

PlaceholderMainWindow::PlaceholderMainWindow(DatabaseManager& db, QWidget* parent)
    : QMainWindow(parent), stream_manager_(new MultiStreamManager(db, nullptr, this))
{
    // Seeding comes before the query below, so cameras it adds can be counted in the summary.
    db.seed_mode_cameras();
    const ModeDefinition& mode = get_mode(db.get_setting("active_mode", "office"));
    const auto cameras = db.get_cameras(true, std::string(mode.mode_id));

    setObjectName("mainWindow");
    setWindowTitle(QStringLiteral("Quorvantel - ") + QString::fromUtf8(mode.name.data(), mode.name.size()));
    resize(1420, 900);
    setMinimumSize(1120, 720);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* title = new QLabel(QString::fromUtf8(mode.primary_analytics_title.data(), mode.primary_analytics_title.size()), central);
    title->setObjectName("placeholderTitle");
    title->setStyleSheet("font-size: 22px; font-weight: 600;");
    auto* detail = new QLabel(QString("%1 active camera(s) in %2. The live pages are not available in this build yet.")
                                  .arg(cameras.size())
                                  .arg(QString::fromUtf8(mode.name.data(), mode.name.size())),
                              central);
    detail->setObjectName("placeholderDetail");
    layout->addStretch();
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(detail, 0, Qt::AlignHCenter);
    layout->addStretch();
    setCentralWidget(central);

    // Started last, when the window is fully built, with the same mode id that the count was taken
    // for.
    stream_manager_->start_all_active_cameras(std::string(mode.mode_id));
}

void PlaceholderMainWindow::closeEvent(QCloseEvent* event)
{
    // The streams stop before the base class handles the event, so the log line is written after
    // stop_all has returned.
    stream_manager_->stop_all();
    log_line("MainWindow", "Every camera stopped");
    QMainWindow::closeEvent(event);
}

} // namespace qv
