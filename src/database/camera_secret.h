#pragma once
// A network camera's password is kept apart from its address: the stored
// source keeps the user name with an empty password ("rtsp://admin:@cam/..."
// and "pwd=" in a query), and the password itself is sealed in its own
// column. Only reading a camera puts it back.

#include <string>
#include <string_view>

namespace qv {

struct SourcePasswords {
    std::string user_info; // the password of the user information ("" when none)
    std::string query;     // the value of a "pwd=" query parameter ("" when none)
    bool empty() const { return user_info.empty() && query.empty(); }
};

struct SplitSource {
    std::string source; // without the passwords
    SourcePasswords passwords;
};

// Network sources only (rtsp, rtsps, http, https in any letter case); any
// other source comes back as it is, with no password.
SplitSource split_source_passwords(std::string_view source);
// The source with the passwords put back where split_source_passwords took them.
std::string join_source_passwords(std::string_view source, const SourcePasswords& passwords);

// The passwords sealed for the database, and back (nullopt: cannot be unsealed).
std::string seal_source_passwords(const SourcePasswords& passwords);
bool unseal_source_passwords(const std::string& sealed, SourcePasswords& passwords);

} // namespace qv
