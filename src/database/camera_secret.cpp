/*
 * Cuts the passwords out of a network camera's address, seals them as one text, and later does the
 * reverse. layout_of finds the two places a password can stand, the user information and the
 * query, and both splitting and joining work from its offsets. Splitting empties a place but
 * leaves its ":" or "pwd=" standing, because joining finds the place again by those marks. Sealing
 * puts both passwords in one JSON object, which unsealing reads back. No state is kept between
 * calls.
 */
#include "database/camera_secret.h"

#include "utils/data_protection.h"
#include "utils/stream_url.h"
#include "utils/text.h"

#include <nlohmann/json.hpp>

namespace qv {

namespace {

constexpr std::string_view kPurpose = "camera_source_passwords";

// Where the "pwd=" value of the query starts and ends (npos when none).
std::pair<std::size_t, std::size_t> pwd_value(std::string_view source, std::size_t query_start)
{
    std::size_t at = query_start;
    while (at != std::string_view::npos && at < source.size()) {
        // The loop's test at < size keeps name at or below size, so the substr below cannot throw
        // even when the address ends in "?" or "&".
        const std::size_t name = at + 1; // after "?" or "&"
        if (lower_case(source.substr(name, 4)) == "pwd=") {
            const std::size_t begin = name + 4;
            return {begin, query_value_end(source, begin)};
        }
        at = source.find('&', name);
    }
    return {std::string_view::npos, std::string_view::npos};
}

struct Layout {
    std::size_t password_begin = std::string_view::npos; // in the user information
    std::size_t password_end = std::string_view::npos;
    std::size_t query = std::string_view::npos;
};

Layout layout_of(std::string_view source)
{
    Layout layout;
    // Needs "://" in the source: without it find gives npos, and adding 3 wraps round to 2. Both
    // callers test is_network_stream_url first.
    const std::size_t authority = source.find("://") + 3;
    // The same reading of the user information as the masking of addresses,
    // so a password typed with "?", "/" or "#" in it is found (and sealed) whole.
    const std::size_t at = user_info_end(source, authority);
    const bool has_user_info = at != std::string_view::npos && at >= authority;
    const std::size_t host = has_user_info ? at + 1 : authority;
    // Searched from the host on, so a "/" or "?" inside the password does not end the authority
    // early.
    const std::size_t authority_end = std::min(source.find_first_of("/?#", host), source.size());
    if (has_user_info) {
        const std::size_t colon = source.substr(0, at).find(':', authority);
        if (colon != std::string_view::npos) {
            layout.password_begin = colon + 1;
            layout.password_end = at;
        }
    }
    const std::size_t query = source.find('?', authority_end);
    const std::size_t fragment = source.find('#', authority_end);
    // A "?" behind a "#" belongs to the fragment and starts no query.
    if (query != std::string_view::npos && (fragment == std::string_view::npos || query < fragment))
        layout.query = query;
    return layout;
}

} // namespace

SplitSource split_source_passwords(std::string_view source)
{
    SplitSource split{std::string(source), {}};
    if (!is_network_stream_url(source))
        return split;
    const Layout layout = layout_of(source);
    std::string out(source);
    // The query first: it lies after the user information, so cutting it leaves the earlier offsets valid.
    if (layout.query != std::string_view::npos) {
        const auto [begin, end] = pwd_value(source, layout.query);
        if (begin != std::string_view::npos) {
            split.passwords.query = std::string(source.substr(begin, end - begin));
            out.erase(begin, end - begin);
        }
    }
    if (layout.password_begin != std::string_view::npos) {
        split.passwords.user_info =
            std::string(source.substr(layout.password_begin, layout.password_end - layout.password_begin));
        out.erase(layout.password_begin, layout.password_end - layout.password_begin);
    }
    split.source = std::move(out);
    return split;
}

std::string join_source_passwords(std::string_view source, const SourcePasswords& passwords)
{
    if (passwords.empty() || !is_network_stream_url(source))
        return std::string(source);
    const Layout layout = layout_of(source);
    std::string out(source);
    // A password goes back only into an empty place, so one already in the address is neither
    // doubled nor replaced. The query is filled first here too, which leaves the user
    // information's offsets valid.
    if (!passwords.query.empty() && layout.query != std::string_view::npos) {
        const auto [begin, end] = pwd_value(source, layout.query);
        if (begin != std::string_view::npos && begin == end)
            out.insert(begin, passwords.query);
    }
    if (!passwords.user_info.empty() && layout.password_begin != std::string_view::npos &&
        layout.password_begin == layout.password_end)
        out.insert(layout.password_begin, passwords.user_info);
    return out;
}

std::string seal_source_passwords(const SourcePasswords& passwords)
{
    if (passwords.empty())
        return {};
    const nlohmann::json value{{"user_info", passwords.user_info}, {"query", passwords.query}};
    return data_protection::protect(value.dump(), kPurpose);
}

bool unseal_source_passwords(const std::string& sealed, SourcePasswords& passwords)
{
    // Cleared first, so a failed call leaves no passwords of an earlier camera behind.
    passwords = {};
    if (sealed.empty())
        return true;
    const auto plain = data_protection::unprotect(sealed, kPurpose);
    if (!plain)
        return false;
    // With false as the last argument bad JSON throws nothing; it gives a discarded value, which
    // fails the object test below.
    const auto value = nlohmann::json::parse(*plain, nullptr, false);
    if (!value.is_object())
        return false;
    passwords.user_info = value.value("user_info", std::string());
    passwords.query = value.value("query", std::string());
    return true;
}

} // namespace qv
