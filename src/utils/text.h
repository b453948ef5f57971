#pragma once
// Small text helpers shared by the layers.

#include <string>
#include <string_view>

namespace qv {

// The text without surrounding white space (blanks, tabs, line breaks).
std::string trimmed(std::string_view text);

} // namespace qv
