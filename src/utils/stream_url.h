#pragma once
// The few rules every layer applies to a camera's network address: which
// schemes name a network stream (in any letter case), the scheme as the
// stream library reads it, and where a query value such as "pwd=" ends.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// rtsp, rtsps, http or https followed by "://", the scheme in any letter case.
bool is_network_stream_url(std::string_view source);

// The address with its scheme in lower case (the stream library matches
// schemes case-sensitively); any other text comes back as it is.
std::string with_lower_case_scheme(std::string_view source);

// Where the query value starting at value_begin ends: at the next "&" that
// opens another "name=" parameter, else at the end of the text. A password
// typed with "&" or "#" in it therefore stays one value.
std::size_t query_value_end(std::string_view text, std::size_t value_begin);

// Where the user information of an address ends (its "@"), searching from
// start (just after "//"), or npos. Passwords are stored as typed, so they
// may hold "@", ":", "?" or "/": the "@" looked for is the last one before
// the query; when the query mark itself sits in the password, the last one
// before the first "name=" of the query. Without a query the last "@" of the
// text counts, even one before start (the caller decides what that means).
std::size_t user_info_end(std::string_view source, std::size_t start);

} // namespace qv
