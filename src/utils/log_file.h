#pragma once
// The program's own log file. Once open, every log line goes to it as well as
// to standard output (unless standard output already is that file). It
// rotates by size, keeping a few older files (quorvantel.log.1 is the newest
// of them), and a line written again within the repeat window is counted
// instead: when the window has passed, one line says how often it came. An
// offline camera that complains every few seconds can then neither flood the
// log nor fill the disk it may share with the footage.

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace qv {

struct LogFileLimits {
    std::uintmax_t max_bytes = std::uintmax_t{8} << 20;
    int kept_files = 4;
    std::chrono::seconds repeat_window{600}; // zero: every line is written
};

// False (and one line on standard error) when the file cannot be opened; lines
// then go to standard output alone, as before.
bool open_log_file(const std::filesystem::path& file, const LogFileLimits& limits = {});
// Writes the pending repeat counts and closes the file; later lines go to standard output only.
void close_log_file();

} // namespace qv
