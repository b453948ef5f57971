#include "app/headless_runner.h"

#include "app/admin_pin_command.h"
#include "app/camera_startup.h"
#include "utils/log.h"
#include "utils/termination_signals.h"
#include "video/multi_stream_manager.h"

#include <QCoreApplication>

#include <exception>
#include <optional>
#include <string>

namespace qv {

namespace {

constexpr const char* kLog = "Headless";

// Said at every start until it is done: a headless site has no window that
// would ask for the factory PIN to be replaced.
void warn_of_factory_pin(DatabaseManager& db)
{
    try {
        if (factory_admin_pin_in_place(db))
            log_line(kLog, "Warning: the factory administrator PIN is still in place; replace it with "
                           "`quorvantel --set-admin-pin` (with the service stopped)");
    } catch (const std::exception& error) {
        log_line(kLog, std::string("The administrator PIN could not be checked: ") + error.what());
    }
}

} // namespace

int run_headless(DatabaseManager& db, StorageManager& storage)
{
    // First: a signal from now on ends the loop below instead of the process.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::termination_requested, QCoreApplication::instance(),
                     [] { QCoreApplication::quit(); });

    warn_of_factory_pin(db);
    MultiStreamManager cameras(db, &storage);
    QObject::connect(&cameras, &MultiStreamManager::connection_status_changed, &cameras,
                     [](qint64 camera_id, bool online, const QString& message) {
                         log_line(kLog, "Camera #" + std::to_string(camera_id) + (online ? " online" : " offline") +
                                            (message.isEmpty() ? std::string() : ": " + message.toStdString()));
                     });
    const std::string mode = stored_mode_id(db);
    start_mode_cameras(cameras, mode, kLog);
    // Nobody watches: every camera is analysed and recorded, no picture is painted for a screen.
    cameras.update_camera_visibility(std::nullopt, {});
    log_line(kLog, "Running " + std::to_string(cameras.running_camera_ids().size()) + " cameras of mode " + mode +
                       " without a window");

    const int code = QCoreApplication::exec();
    cameras.stop_all();
    log_line(kLog, "Every camera stopped");
    return code;
}

} // namespace qv
