#pragma once
// Secrets the gateway checks but never keeps: site API keys, the admin key
// and admin session tokens are stored only as salted digests and compared in
// constant time.

#include <string>

namespace qv::gateway {

// A stored secret: "<scheme>$<iterations>$<salt hex>$<digest hex>".
// Site keys and session tokens are long random values, so one salted SHA-256
// round is enough; the admin key may be typed by a person and gets PBKDF2.
std::string hash_site_key(const std::string& key);
std::string hash_admin_key(const std::string& key);
// True when key matches the stored form (constant time in the digest compare).
bool key_matches(const std::string& key, const std::string& stored);
// Hex SHA-256 of a session token (tokens are looked up by this digest).
std::string token_digest(const std::string& token);

// A fresh random secret: prefix followed by 43 URL-safe Base64 characters (32 bytes).
std::string random_secret(const std::string& prefix);

} // namespace qv::gateway
