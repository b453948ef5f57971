#pragma once
// Standard streams of a windowed process. When the program is started without
// a console (a desktop launcher, a service) standard output or error may be
// closed; diagnostic lines then go to the log file instead of nowhere.

#include <filesystem>

namespace qv {

// True when the descriptor is open.
bool is_descriptor_open(int fd);

// Points standard output and/or error, whichever is closed, at log_file
// (created with its folder, appended to, line-buffered). Returns true when a
// stream was redirected. A log file that cannot be opened is skipped quietly.
bool redirect_missing_std_streams(const std::filesystem::path& log_file);

} // namespace qv
