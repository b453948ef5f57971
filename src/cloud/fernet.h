#pragma once
// Fernet tokens (version 0x80) built in pieces, so a large file is encrypted,
// authenticated and Base64-encoded without holding it or its token in memory:
//   base64url( 0x80 | timestamp (8 bytes, big-endian) | IV (16) |
//              AES-128-CBC(PKCS7) ciphertext | HMAC-SHA256 of all before (32) )
// with the padded URL-safe alphabet. The key is 32 bytes in URL-safe Base64:
// the first half signs, the second half encrypts.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

// The Fernet key made from a seed: URL-safe Base64 (padded) of SHA-256(seed).
std::string fernet_key_from_seed(std::string_view seed);

// URL-safe Base64 with padding, and its inverse (nullopt-like empty flag on bad input).
std::string base64url_encode(std::string_view bytes);
bool base64url_decode(std::string_view text, std::string& bytes);

class FernetEncryptor {
public:
    using Iv = std::array<unsigned char, 16>;

    // Throws std::invalid_argument for a key that is not 32 bytes of URL-safe Base64.
    // A random IV is drawn unless one is given (known-answer tests).
    FernetEncryptor(std::string_view key, std::uint64_t timestamp, const Iv* iv = nullptr);
    ~FernetEncryptor();
    FernetEncryptor(const FernetEncryptor&) = delete;
    FernetEncryptor& operator=(const FernetEncryptor&) = delete;

    // Length of the token text for a plain text of plain_size bytes.
    static std::uint64_t token_length(std::uint64_t plain_size);

    // Appends the token text that the next plain bytes make to `out`.
    void update(const char* data, std::size_t size, std::string& out);
    // Appends the rest of the token (last block, MAC, padding) to `out`.
    void finish(std::string& out);

private:
    void encode(const unsigned char* bytes, std::size_t size, std::string& out);

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qv
