#pragma once
// Names of the recording tree: cam_{id}_{clean name}/YYYY-MM-DD/{clean name}_YYYY-MM-DD_HHMMSS.mp4.
// Camera names come from the operator, so only letters, digits, blanks, "_"
// and "-" reach a path: no separators, no "..", no drive letters.

#include <QDateTime>

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv {

// Used when a camera name has no usable character at all ("###", "///").
inline constexpr const char* kFallbackCleanCameraName = "camera";

// The characters of the name that are letters or digits (any script),
// blanks, "_" or "-", in order, without blanks at both ends. Empty when
// nothing is left.
std::string clean_camera_name(const std::string& camera_name);

// clean_camera_name, or "camera" when that is empty.
std::string safe_camera_name(const std::string& camera_name);

std::string camera_folder_name(std::int64_t camera_id, const std::string& clean_name); // cam_{id}_{clean}
std::string day_folder_name(const QDateTime& start);                                   // YYYY-MM-DD
std::string chunk_file_name(const std::string& clean_name, const QDateTime& start);    // {clean}_{date}_{HHMMSS}.mp4
std::string time_of_day_text(const QDateTime& moment);                                  // HH:MM:SS
// The file name ends in ".mp4" in any letter case: a file the archive looks at.
bool has_mp4_name(const std::filesystem::path& path);

} // namespace qv
