#pragma once
// Export of a recorded segment: the proposed file name, and a copy of the
// whole file that keeps its modification time. The copy goes to a temporary
// file beside the target first, so a full or vanished disk never leaves a
// truncated export under the chosen name.

#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace qv {

// "Quorvantel_{camera}_{date}_{range}.mp4": the camera keeps letters,
// digits, "_" and "-" ("Camera" if nothing is left); the range
// "08:00:00 - 08:05:00" becomes "080000_to_080500".
QString export_file_name(const QString& camera, const QString& date, const QString& time_range);

// Copies source to target with its modification time; the reason on failure.
std::optional<std::string> copy_with_times(const std::filesystem::path& source, const std::filesystem::path& target);

} // namespace qv
