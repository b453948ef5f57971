/*
 * Trims, changes case, percent-codes and writes numbers; the input is left alone, and apart from
 * trimmed_view the functions return a new string. A view from trimmed_view is valid only as long
 * as the text it was cut from.
 */
#include "utils/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qv {

std::string_view trimmed_view(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    // At least one non-blank exists here, so the second search cannot fail: in "  ab " first is 2,
    // the last is 3 and the length is 2.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string trimmed(std::string_view text) { return std::string(trimmed_view(text)); }

std::string lower_case(std::string_view text)
{
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string upper_case(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::string decimal_text(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero; result.ptr marks the end.
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eEn") == std::string::npos) // "inf"/"nan" and exponents stay as they are
        text += ".0";
    return text;
}

std::string percent_encoded(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letter_or_digit || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            // High half first: a blank, 0x20, gives "%20".
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::string percent_decoded(std::string_view text)
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a closing "%4" stays. "%41" gives 4 * 16 + 1 =
        // 65, "A". Output is not decoded again: "%2541" becomes "%41".
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace qv
