#pragma once
// Secrets the gateway checks but never keeps: site API keys, the admin key
// and admin session tokens are stored only as salted digests and compared in
// constant time.

#include <string>

namespace qv::gateway {

// A stored secret: "<scheme>$<iterations>$<salt hex>$<digest hex>".
// Site keys, the admin key and session tokens are long random values (see
// random_secret), so one salted SHA-256 round is enough: stretching buys
// nothing against 256 random bits and would only cost every login.
std::string hash_key(const std::string& key);
// True when key matches the stored form (constant time in the digest compare).
// Admin keys stored by older gateways as "pbkdf2-sha256$…" still match.
bool key_matches(const std::string& key, const std::string& stored);
// Hex SHA-256 of a session token (tokens are looked up by this digest).
std::string token_digest(const std::string& token);
// True for a stored form that should be written again with hash_key.
bool is_legacy_hash(const std::string& stored);

// A fresh random secret: prefix followed by 43 URL-safe Base64 characters (32 bytes).
std::string random_secret(const std::string& prefix);

} // namespace qv::gateway
