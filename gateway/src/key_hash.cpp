/*
 * Turns secrets into stored digests and checks presented ones against them. hash_key draws a salt
 * and joins scheme, round count, salt and digest with '$'; key_matches splits such a string,
 * recomputes the digest with the stored salt and compares the two. token_digest uses no salt, so
 * the same token always gives the same text and can be looked up by it. No state is kept between
 * calls.
 */
#include "key_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace qv::gateway {

namespace {

constexpr int kSaltBytes = 16;
constexpr const char* kLegacyScheme = "pbkdf2-sha256";

using Bytes = std::vector<unsigned char>;

Bytes random_bytes(int count)
{
    Bytes bytes(static_cast<std::size_t>(count));
    if (RAND_bytes(bytes.data(), count) != 1)
        throw std::runtime_error("The system random source failed.");
    return bytes;
}

std::string to_hex(const Bytes& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Accepts only lower-case digits, as to_hex writes them. An odd length or any other character
// answers false, and bytes may then hold a partial result; empty text gives empty bytes and true.
bool from_hex(const std::string& text, Bytes& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return -1;
        };
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

// One round is SHA-256 over the salt followed by the key; more rounds go through PBKDF2. Changing
// the order or the output length would stop stored digests from matching.
Bytes digest(const std::string& key, const Bytes& salt, int iterations)
{
    Bytes out(SHA256_DIGEST_LENGTH);
    if (iterations <= 1) {
        Bytes input(salt);
        input.insert(input.end(), key.begin(), key.end());
        SHA256(input.data(), input.size(), out.data());
        return out;
    }
    if (PKCS5_PBKDF2_HMAC(key.data(), int(key.size()), salt.data(), int(salt.size()), iterations, EVP_sha256(),
                          int(out.size()), out.data()) != 1)
        throw std::runtime_error("PBKDF2 failed.");
    return out;
}

} // namespace

std::string hash_key(const std::string& key)
{
    const Bytes salt = random_bytes(kSaltBytes);
    return "sha256$1$" + to_hex(salt) + "$" + to_hex(digest(key, salt, 1));
}

bool is_legacy_hash(const std::string& stored) { return stored.rfind(std::string(kLegacyScheme) + "$", 0) == 0; }

bool key_matches(const std::string& key, const std::string& stored)
{
    const auto first = stored.find('$');
    // A missing '$' carries npos through to third, so the single test below catches it wherever it
    // occurs.
    const auto second = first == std::string::npos ? first : stored.find('$', first + 1);
    const auto third = second == std::string::npos ? second : stored.find('$', second + 1);
    if (third == std::string::npos)
        return false;
    const std::string scheme = stored.substr(0, first);
    int iterations = 0;
    try {
        iterations = std::stoi(stored.substr(first + 1, second - first - 1));
    } catch (const std::exception&) {
        return false;
    }
    Bytes salt;
    Bytes expected;
    if (!from_hex(stored.substr(second + 1, third - second - 1), salt) || !from_hex(stored.substr(third + 1), expected))
        return false;
    // Scheme and count must agree because digest picks its algorithm by the count alone: "sha256"
    // with 5 rounds would otherwise run through PBKDF2.
    if (!((scheme == "sha256" && iterations == 1) || (scheme == kLegacyScheme && iterations > 1)))
        return false;
    const Bytes actual = digest(key, salt, iterations);
    // CRYPTO_memcmp reads the same length from both buffers, so the sizes must be compared first.
    return expected.size() == actual.size() && CRYPTO_memcmp(expected.data(), actual.data(), actual.size()) == 0;
}

std::string token_digest(const std::string& token)
{
    Bytes out(SHA256_DIGEST_LENGTH);
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), out.data());
    return to_hex(out);
}

std::string random_secret(const std::string& prefix)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const Bytes bytes = random_bytes(43);
    std::string text = prefix;
    // 256 is a multiple of 64, so the mask leaves each character equally likely: byte 200 gives
    // 200 & 63 = 8, the letter I.
    for (unsigned char byte : bytes)
        text += alphabet[byte & 63]; // 43 × 6 bits = 258 bits of the 32-byte strength
    return text;
}

} // namespace qv::gateway
