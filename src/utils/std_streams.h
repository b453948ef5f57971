#pragma once
// Standard streams of a windowed process. When the program is started without
// a console (a desktop launcher, a service) standard output or error may be
// closed; diagnostic lines then go to the log file instead of nowhere.

#include <filesystem>

namespace qv {

// True when the descriptor is open.
bool is_descriptor_open(int fd);

// Which of standard output and error the process started without.
struct MissingStreams {
    bool out = false;
    bool err = false;
};

// Notes which of standard output and error are closed, and holds every closed
// standard descriptor (input too) on /dev/null until the log file is known:
// a file opened meanwhile (the data folder's lock) must not become
// descriptor 1 or 2 and receive the program's output.
MissingStreams hold_missing_std_streams();

// Points the chosen streams at log_file (created with its folder, appended
// to, line-buffered). Returns true when a stream was redirected. A log file
// that cannot be opened is skipped quietly.
bool redirect_std_streams(const std::filesystem::path& log_file, MissingStreams which);

} // namespace qv
