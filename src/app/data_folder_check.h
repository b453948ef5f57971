#pragma once
// The data folder is checked before anything in it is opened, so a folder
// that cannot hold the program's files ends start-up with a message that
// says why instead of a database error later.

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv {

// Free space below which start-up is refused: the database, its journal and
// the first recording need room to start.
inline constexpr std::uintmax_t kMinimumFreeBytes = 16u * 1024 * 1024;

// Creates the folder when missing and checks that it can be written and has
// room. Only a named folder's last part is created (`create_parents` false):
// a missing parent is a share that is not there, and the data must not land
// on the local disk in its place. Returns the reason the folder cannot be
// used, or an empty text.
std::string prepare_data_folder(const std::filesystem::path& dir, bool create_parents);

} // namespace qv
