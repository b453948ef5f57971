#pragma once
// Salted, slow password hashes for short secrets such as the administrator
// PIN. Stored form: "pbkdf2_sha256$<iterations>$<salt base64>$<hash base64>".

#include <string>

namespace qv {

inline constexpr int kPasswordHashIterations = 600000;

std::string hash_password(const std::string& secret, int iterations = kPasswordHashIterations);
// True when the text carries the hash scheme marker (as opposed to a legacy plain value).
bool is_password_hash(const std::string& stored);
// Recomputes the hash with the stored salt and iteration count and compares in constant time.
bool verify_password(const std::string& secret, const std::string& stored);

} // namespace qv
