#pragma once
// Diagnostic lines: "[Component] message" on standard output, one write per
// line so lines from several threads never interleave. Standard output may be
// the log file (see the start-up stream redirection).

#include <string_view>

namespace qv {

void log_line(std::string_view component, std::string_view message);

// log_line the first time `key` is given in this process; later calls with
// the same key stay silent. Keys are remembered up to a bound (past it lines
// are still written, just no longer remembered), so a stream of distinct keys
// cannot grow memory. Returns true when the line was written.
bool log_line_once(std::string_view key, std::string_view component, std::string_view message);

} // namespace qv
