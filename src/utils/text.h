#pragma once
// Small text helpers shared by the layers.

#include <string>
#include <string_view>

namespace qv {

// The text without surrounding white space (blanks, tabs, line breaks).
std::string trimmed(std::string_view text);
// The same as a view into `text` (for parsers that split it further).
std::string_view trimmed_view(std::string_view text);

// The text with ASCII letters in lower or upper case; other bytes (UTF-8
// sequences included) stay as they are.
std::string lower_case(std::string_view text);
std::string upper_case(std::string_view text);

// Percent-encoding for a URL part (RFC 3986): every byte but the unreserved
// ones (letters, digits, "-", ".", "_", "~") becomes %XX. Decoding turns each
// valid %XX back into its byte and leaves anything else as it is.
std::string percent_encoded(std::string_view text);
std::string percent_decoded(std::string_view text);

// The shortest decimal text that reads back as the value, always with a
// fraction: 4 -> "4.0", 97.5 -> "97.5".
std::string decimal_text(double value);

} // namespace qv
