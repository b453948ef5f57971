#pragma once
// One line per event on standard error, "[Component] text". Keys and tokens are never passed here.

#include <string>

namespace qv::gateway {

void log_line(const std::string& component, const std::string& text);

} // namespace qv::gateway
