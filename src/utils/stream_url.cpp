/*
 * Recognises network stream addresses and finds the borders of their sensitive-to-parse parts, the
 * user info and the query values. The scheme is matched without regard to case against a fixed
 * list. The two border searches return positions in the given text and tolerate reserved
 * characters left unescaped inside a value.
 */
#include "utils/stream_url.h"

#include "utils/text.h"

#include <array>

namespace qv {

namespace {

constexpr std::array<std::string_view, 4> kNetworkSchemes{"rtsp", "rtsps", "http", "https"};

bool is_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// The length of the "scheme" before "://", or npos.
std::size_t scheme_length(std::string_view source)
{
    const std::size_t end = source.find("://");
    if (end == std::string_view::npos)
        return end;
    const std::string scheme = lower_case(source.substr(0, end));
    for (const std::string_view known : kNetworkSchemes)
        if (scheme == known)
            return end;
    return std::string_view::npos;
}

} // namespace

bool is_network_stream_url(std::string_view source) { return scheme_length(source) != std::string_view::npos; }

std::string with_lower_case_scheme(std::string_view source)
{
    const std::size_t end = scheme_length(source);
    if (end == std::string_view::npos)
        return std::string(source);
    // Only the scheme is lowered, since the user info and path after it may depend on case.
    return lower_case(source.substr(0, end)) + std::string(source.substr(end));
}

// An '&' ends the value only when a non-empty name and '=' follow it. In "k=a&b&n=x" with
// value_begin 2, the '&' at 3 is passed over because "b" has no '=', and 5 is returned, so the
// value is "a&b".
std::size_t query_value_end(std::string_view text, std::size_t value_begin)
{
    for (std::size_t amp = text.find('&', value_begin); amp != std::string_view::npos; amp = text.find('&', amp + 1)) {
        std::size_t name_end = amp + 1;
        while (name_end < text.size() && is_name_character(text[name_end]))
            ++name_end;
        if (name_end > amp + 1 && name_end < text.size() && text[name_end] == '=')
            return amp;
    }
    return text.size();
}

std::size_t user_info_end(std::string_view source, std::size_t start)
{
    const std::size_t query = source.find_first_of("?#", start);
    if (query == std::string_view::npos)
        return source.rfind('@');
    // Searching backwards takes the last '@', so one inside a password stays part of it.
    const std::size_t before_query = source.rfind('@', query);
    if (before_query != std::string_view::npos && before_query >= start)
        return before_query;
    // No '@' before the '?' may mean that the '?' belongs to the password. In "u:a?b@cam/s?x=1"
    // with start 0, the last '@' before the first '=' is at 5, which is returned. An '@' after
    // that '=' is taken as part of a query value and ignored.
    const std::size_t first_name = source.find('=', query);
    const std::size_t at = source.rfind('@', first_name == std::string_view::npos ? std::string_view::npos : first_name);
    return (at != std::string_view::npos && at >= start) ? at : std::string_view::npos;
}

} // namespace qv
