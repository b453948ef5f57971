/*
 * Decodes a Fernet token in one pass: it checks the layout, then the MAC, and only then decrypts.
 * Each failure along the way gives nullopt, so no partly decoded text gets out.
 */
#include "fernet_decoder.h"

#include "cloud/fernet.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

namespace qv::test {

std::optional<std::string> fernet_decrypt(const std::string& key, const std::string& token)
{
    std::string raw_key;
    std::string raw;
    if (!base64url_decode(key, raw_key) || raw_key.size() != 32 || !base64url_decode(token, raw))
        return std::nullopt;
    // Version, time stamp, IV, at least one cipher block and the MAC make 73 bytes; what remains
    // after the other 57 must be whole 16-byte blocks.
    if (raw.size() < 1 + 8 + 16 + 16 + 32 || static_cast<unsigned char>(raw[0]) != 0x80 ||
        (raw.size() - 1 - 8 - 16 - 32) % 16 != 0)
        return std::nullopt;
    const auto* key_bytes = reinterpret_cast<const unsigned char*>(raw_key.data());
    const auto* data = reinterpret_cast<const unsigned char*>(raw.data());
    const std::size_t signed_size = raw.size() - 32;
    unsigned char tag[32];
    unsigned int tag_size = 0;
    // The first half of the key signs, the second half decrypts.
    HMAC(EVP_sha256(), key_bytes, 16, data, signed_size, tag, &tag_size);
    if (tag_size != 32 || CRYPTO_memcmp(tag, data + signed_size, 32) != 0)
        return std::nullopt;

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string plain(signed_size, '\0');
    int first = 0;
    int last = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // The IV starts at 9, after version and time stamp, and the cipher text at 25.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key_bytes + 16, data + 9) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &first, data + 25, int(signed_size - 25)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + first, &last) != 1)
        return std::nullopt;
    // Drops the padding and the spare room of the buffer.
    plain.resize(std::size_t(first + last));
    return plain;
}

} // namespace qv::test
