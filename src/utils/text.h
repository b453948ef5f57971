#pragma once
// Small text helpers shared by the layers.

#include <string>
#include <string_view>

namespace qv {

// The text without surrounding white space (blanks, tabs, line breaks).
std::string trimmed(std::string_view text);

// The shortest decimal text that reads back as the value, always with a
// fraction: 4 -> "4.0", 97.5 -> "97.5".
std::string decimal_text(double value);

} // namespace qv
