#pragma once
// User-scoped protection of secrets at rest (API keys, device passwords).
// A random 256-bit key lives in a file readable only by the current user
// (secret.key in the config folder, mode 0600); values are sealed with
// AES-256-GCM, bound to a purpose label (the setting key) so a sealed value
// cannot be moved to another setting. Sealed text: "qvprot1:" + base64.
// A new key file is written to a file of its own, flushed and linked in
// place, so it is never seen half-written. An existing key file of another
// owner or of the wrong size is reported (protect throws, unprotect gives
// nothing) and never replaced: that would lose every sealed value.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::data_protection {

// The key file of the current user.
std::filesystem::path key_file_path();

bool is_protected(std::string_view stored);
// Seals a value; throws std::runtime_error when the key file cannot be made or read.
std::string protect(std::string_view plain, std::string_view purpose);
// The plain value, or nullopt when it cannot be unsealed (another user's or
// machine's key, a damaged value, a different purpose).
std::optional<std::string> unprotect(std::string_view stored, std::string_view purpose);

} // namespace qv::data_protection
