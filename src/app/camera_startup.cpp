/*
 * Wraps the camera start-up steps so that a std::exception from the database or the stream manager
 * ends in a log line and the caller carries on. The mode id from stored_mode_id is what
 * start_mode_cameras expects.
 */
#include "app/camera_startup.h"

#include "database/db_manager.h"
#include "modes/mode_config.h"
#include "settings/setting_values.h"
#include "settings/settings_registry.h"
#include "utils/log.h"
#include "video/multi_stream_manager.h"

#include <exception>

namespace qv {

void seed_demo_cameras(DatabaseManager& db, const std::string& component)
{
    try {
        if (db.seed_demo_cameras_if_due())
            log_line(component, "Demonstration cameras added to the new database");
    } catch (const std::exception& error) {
        log_line(component, std::string("Demonstration cameras not seeded: ") + error.what());
    }
}

std::string stored_mode_id(DatabaseManager& db)
{
    // Set before the read, so a read that throws leaves the default text to be looked up below.
    std::string stored(setting::kActiveMode.default_text);
    try {
        stored = read_text(db, setting::kActiveMode);
    } catch (const std::exception& error) {
        log_line("Settings", std::string("Setting ") + setting::kActiveMode.name + " not read: " + error.what());
    }
    // Returning the found mode's own id, not the stored text, keeps an unknown id from reaching
    // the cameras.
    return std::string(get_mode(stored).mode_id);
}

void start_mode_cameras(MultiStreamManager& cameras, const std::string& mode_id, const std::string& component)
{
    try {
        cameras.start_all_active_cameras(mode_id);
    } catch (const std::exception& error) {
        log_line(component, std::string("Cameras not started: ") + error.what());
    }
}

} // namespace qv
