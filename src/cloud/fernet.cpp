/*
 * Builds a Fernet token piece by piece, so that the pieces appended in order equal the token made
 * in one go. The constructor checks the key, sets up cipher and MAC and prepares the header;
 * update encrypts the next plain bytes, authenticates the ciphertext and appends its Base64 text;
 * finish adds the last block and the tag. Bytes short of a whole Base64 group wait in the shared
 * state between calls. An encryptor makes one token: any number of updates, then one finish.
 */
#include "cloud/fernet.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace qv {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr unsigned char kVersion = 0x80;

struct CipherCloser {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct MacCloser {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextCloser {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

// Takes one to three bytes and writes four characters, with '=' for each missing byte. The single
// byte 0xFF gives the digits 63 and 48, so the text is "_w==".
void encode_group(const unsigned char* in, std::size_t size, std::string& out)
{
    const unsigned value = (unsigned(in[0]) << 16) | (size > 1 ? unsigned(in[1]) << 8 : 0u) | (size > 2 ? in[2] : 0u);
    out.push_back(kAlphabet[(value >> 18) & 63]);
    out.push_back(kAlphabet[(value >> 12) & 63]);
    out.push_back(size > 1 ? kAlphabet[(value >> 6) & 63] : '=');
    out.push_back(size > 2 ? kAlphabet[value & 63] : '=');
}

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("Encryption failed: ") + what); }

} // namespace

std::string base64url_encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size(); i += 3)
        encode_group(data + i, std::min<std::size_t>(3, bytes.size() - i), out);
    return out;
}

// Strict: the length must be a multiple of four and '=' may stand only in the last two places with
// nothing but '=' after it. Empty text decodes to no bytes and succeeds, so callers check the
// size. On failure bytes may hold a partial result.
bool base64url_decode(std::string_view text, std::string& bytes)
{
    bytes.clear();
    if (text.size() % 4 != 0)
        return false;
    unsigned value = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c == '=') {
            if (i + 2 < text.size() || ++padding > 2)
                return false;
            continue;
        }
        if (padding)
            return false;
        for (int d = 0; d < 64; ++d)
            if (kAlphabet[d] == c)
                digit = d;
        if (digit < 0)
            return false;
        // Old bits run off the top of the unsigned value harmlessly, since at most the 12 lowest
        // are still waiting to be read.
        value = (value << 6) | unsigned(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((value >> bits) & 0xff));
        }
    }
    return true;
}

std::string fernet_key_from_seed(std::string_view seed)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), digest);
    // 32 digest bytes become 44 characters, the form the constructor accepts as a key.
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

struct FernetEncryptor::State {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCloser> cipher{EVP_CIPHER_CTX_new()};
    std::unique_ptr<EVP_MAC, MacCloser> mac{EVP_MAC_fetch(nullptr, "HMAC", nullptr)};
    std::unique_ptr<EVP_MAC_CTX, MacContextCloser> mac_context;
    unsigned char carry[3] = {};  // bytes waiting for a whole Base64 group
    std::size_t carried = 0;
    std::vector<unsigned char> scratch;
    std::string header_text; // Base64 of the header, handed out with the first piece
};

FernetEncryptor::FernetEncryptor(std::string_view key, std::uint64_t timestamp, const Iv* iv)
    : state_(std::make_unique<State>())
{
    std::string raw_key;
    if (!base64url_decode(key, raw_key) || raw_key.size() != 32)
        throw std::invalid_argument("Fernet key must be 32 url-safe base64-encoded bytes.");
    const auto* signing_key = reinterpret_cast<const unsigned char*>(raw_key.data());
    const unsigned char* encryption_key = signing_key + 16;

    Iv chosen{};
    if (iv)
        chosen = *iv;
    else if (RAND_bytes(chosen.data(), int(chosen.size())) != 1)
        fail("no random bytes");

    if (!state_->cipher || !state_->mac)
        fail("cipher unavailable");
    if (EVP_EncryptInit_ex(state_->cipher.get(), EVP_aes_128_cbc(), nullptr, encryption_key, chosen.data()) != 1)
        fail("cipher initialisation");
    state_->mac_context.reset(EVP_MAC_CTX_new(state_->mac.get()));
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                                 OSSL_PARAM_construct_end()};
    if (!state_->mac_context || EVP_MAC_init(state_->mac_context.get(), signing_key, 16, params) != 1)
        fail("MAC initialisation");

    unsigned char header[1 + 8 + 16];
    header[0] = kVersion;
    // Most significant byte first: i = 0 shifts by 56 bits, i = 7 by none.
    for (int i = 0; i < 8; ++i)
        header[1 + i] = static_cast<unsigned char>(timestamp >> (8 * (7 - i)));
    std::copy(chosen.begin(), chosen.end(), header + 9);
    if (EVP_MAC_update(state_->mac_context.get(), header, sizeof header) != 1)
        fail("MAC update");
    // The 25 header bytes make eight whole groups, 32 characters; the last byte waits in carry for
    // the first ciphertext byte.
    encode(header, sizeof header, state_->header_text);
}

FernetEncryptor::~FernetEncryptor() = default;

std::uint64_t FernetEncryptor::token_length(std::uint64_t plain_size)
{
    // PKCS7 always adds 1 to 16 bytes, so a full last block gains another block. For 100 plain
    // bytes: 25 + 112 + 32 = 169 raw bytes, which is 57 groups or 228 characters.
    const std::uint64_t raw = 1 + 8 + 16 + (plain_size / 16 + 1) * 16 + 32;
    return (raw + 2) / 3 * 4;
}

// Bytes of the token body go through the MAC (all but the MAC itself) and the Base64 encoder.
void FernetEncryptor::encode(const unsigned char* bytes, std::size_t size, std::string& out)
{
    State& s = *state_;
    std::size_t i = 0;
    // Waiting bytes come first in the token, so they are topped up before new groups are read.
    // With one byte carried and 16 new ones, two complete the carry, twelve make four groups and
    // two wait.
    while (s.carried > 0 && s.carried < 3 && i < size)
        s.carry[s.carried++] = bytes[i++];
    if (s.carried == 3) {
        encode_group(s.carry, 3, out);
        s.carried = 0;
    }
    for (; i + 3 <= size; i += 3)
        encode_group(bytes + i, 3, out);
    while (i < size)
        s.carry[s.carried++] = bytes[i++];
}

void FernetEncryptor::update(const char* data, std::size_t size, std::string& out)
{
    State& s = *state_;
    if (!s.header_text.empty()) {
        out += s.header_text;
        s.header_text.clear();
    }
    // finish calls with size 0 to get the header out even when there was no plain text.
    if (size == 0)
        return;
    // The cipher may release a block begun by an earlier call, so the output can exceed the input
    // by up to 15 bytes.
    s.scratch.resize(size + 16);
    int written = 0;
    if (EVP_EncryptUpdate(s.cipher.get(), s.scratch.data(), &written, reinterpret_cast<const unsigned char*>(data),
                          int(size)) != 1)
        fail("cipher update");
    if (EVP_MAC_update(s.mac_context.get(), s.scratch.data(), std::size_t(written)) != 1)
        fail("MAC update");
    encode(s.scratch.data(), std::size_t(written), out);
}

void FernetEncryptor::finish(std::string& out)
{
    State& s = *state_;
    update(nullptr, 0, out);
    unsigned char last[16];
    int written = 0;
    if (EVP_EncryptFinal_ex(s.cipher.get(), last, &written) != 1)
        fail("cipher final");
    if (EVP_MAC_update(s.mac_context.get(), last, std::size_t(written)) != 1)
        fail("MAC update");
    encode(last, std::size_t(written), out);
    unsigned char tag[32];
    std::size_t tag_size = 0;
    if (EVP_MAC_final(s.mac_context.get(), tag, &tag_size, sizeof tag) != 1 || tag_size != sizeof tag)
        fail("MAC final");
    // The tag is encoded but not fed to the MAC, which is already final.
    encode(tag, sizeof tag, out);
    // Only here may a short group be written: '=' earlier would end the token in its middle.
    if (s.carried > 0)
        encode_group(s.carry, s.carried, out);
    s.carried = 0;
}

} // namespace qv
