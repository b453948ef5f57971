#pragma once
// Where log_line's finished lines go (standard output, the log file); for the log itself only.

#include <string>

namespace qv::detail {

// line ends with '\n'. Thread-safe.
void write_log_line(const std::string& line);

} // namespace qv::detail
