#pragma once
// Diagnostic lines: "[Component] message" on standard output, one write per
// line so lines from several threads never interleave. Standard output may be
// the log file (see the start-up stream redirection).

#include <string_view>

namespace qv {

void log_line(std::string_view component, std::string_view message);

} // namespace qv
