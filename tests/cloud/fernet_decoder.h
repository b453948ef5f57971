#pragma once
// An independent Fernet decoder for the tests (OpenSSL's one-shot HMAC and
// AES calls on the whole token), so tokens made by Python's cryptography
// package or by the program's streaming encoder can be checked here.

#include <optional>
#include <string>

namespace qv::test {

// The plain text, or nullopt when the token is malformed or its MAC is wrong.
std::optional<std::string> fernet_decrypt(const std::string& key, const std::string& token);

} // namespace qv::test
