#pragma once
// Paths of the program's files and the fixed constants shared by every layer.
//
// Two layouts:
// - portable (a build folder, or any folder that is not an installed bin/):
//   the executable's folder holds data/, models/ and resources/;
// - installed (<prefix>/bin/quorvantel beside <prefix>/share/quorvantel):
//   models/ and resources/ are read from the share folder, the data lives in
//   $XDG_DATA_HOME/quorvantel (~/.local/share/quorvantel).
// The secret key lives in $XDG_CONFIG_HOME/quorvantel in both. A data folder
// given on the command line (--data-dir) holds the data and the key.

#include "config/zone_type.h"

#include <array>
#include <filesystem>
#include <string_view>

namespace qv::config {

enum class Layout { Portable, Installed };

// Program folder. Defaults to the running executable's folder.
std::filesystem::path BASE_DIR();
// A portable program folder at dir (tests point it at a temp dir).
void set_base_dir(const std::filesystem::path& dir);
// The program as found in executable_dir: installed when that folder is a
// bin/ with share/quorvantel beside it, else portable there. Start-up uses
// the running executable's folder.
void locate_program(const std::filesystem::path& executable_dir);
// The data folder (and key folder) chosen on the command line; empty clears it.
void set_data_dir(const std::filesystem::path& dir);

Layout LAYOUT();
std::filesystem::path SHARE_DIR();           // holds models and resources
std::filesystem::path CONFIG_DIR();          // holds the secret key
std::filesystem::path DATA_DIR();            // data
std::filesystem::path MODELS_DIR();          // models
std::filesystem::path RESOURCES_DIR();       // resources
std::filesystem::path EMPLOYEE_PHOTOS_DIR(); // data/employees
std::filesystem::path SNAPSHOTS_DIR();       // data/snapshots
std::filesystem::path LOGS_DIR();            // data/logs (created only when a log file is needed)
std::filesystem::path DATABASE_PATH();       // data/surveillance.db
std::filesystem::path YUNET_MODEL_PATH();    // models/face_detection_yunet.onnx
std::filesystem::path SFACE_MODEL_PATH();    // models/face_recognition_sface.onnx
// The program folder when portable (as ever), else the data folder: an
// installed program's folder is not the user's to write.
std::filesystem::path CRASH_LOG_PATH();

// Creates data, data/employees and data/snapshots when missing, and models
// and resources in a portable program folder.
void ensure_program_dirs();

struct Bgr {
    int b = 0, g = 0, r = 0;
};

struct ZoneColor {
    ZoneType type;
    std::string_view hex;
    Bgr bgr;
    std::string_view display_name;
};

// The colour and display name of each zone type, in display order.
inline constexpr std::array<ZoneColor, 6> ZONE_COLORS{{
    {ZoneType::ClockOut, "#8b5cf6", {246, 92, 139}, "Clock-Out Gaze Stand Zone"},
    {ZoneType::EntryExit, "#f39c12", {18, 156, 243}, "Entry / Exit Gate"},
    {ZoneType::Workstation, "#3498db", {219, 152, 52}, "Workstation Area"},
    {ZoneType::BreakRoom, "#2ecc71", {113, 204, 46}, "Break Room / Lounge"},
    {ZoneType::Restricted, "#e74c3c", {60, 76, 231}, "Restricted Area (Restricted Access)"},
    {ZoneType::General, "#95a5a6", {166, 165, 149}, "General Corridor"},
}};

// The colour entry of a stored zone type word; unknown words get the "general" entry.
const ZoneColor& zone_color(std::string_view zone_type);

} // namespace qv::config
