/*
 * Turns a secret into a self-describing text and checks a secret against such a text. Both
 * directions go through the same derivation; verification takes the salt and iteration count from
 * the stored text, so a changed default leaves existing hashes valid. Malformed stored text gives
 * false, while a failing crypto library call throws.
 */
#include "utils/password_hash.h"

#include <QByteArray>
#include <QList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace qv {

namespace {

constexpr const char* kScheme = "pbkdf2_sha256";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// A corrupt or hostile stored value must not make verification run for hours.
constexpr int kMaxIterations = 10'000'000;

QByteArray derive(const std::string& secret, const QByteArray& salt, int iterations)
{
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), kHashBytes, reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

} // namespace

std::string hash_password(const std::string& secret, int iterations)
{
    QByteArray salt(kSaltBytes, '\0');
    // Without this check a failed call could leave the salt all zeros, and equal secrets would
    // then share a hash.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no random bytes for the password salt");
    const QByteArray hash = derive(secret, salt, iterations);
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + salt.toBase64().toStdString() + "$" +
           hash.toBase64().toStdString();
}

bool is_password_hash(const std::string& stored) { return stored.rfind(std::string(kScheme) + "$", 0) == 0; }

bool verify_password(const std::string& secret, const std::string& stored)
{
    if (!is_password_hash(stored))
        return false;
    // Base64 has no '$', so a well-formed value splits into exactly scheme, iterations, salt and
    // hash.
    const QList<QByteArray> parts = QByteArray::fromStdString(stored).split('$');
    if (parts.size() != 4)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2]);
    const QByteArray expected = QByteArray::fromBase64(parts[3]);
    // The comparison below reads 32 bytes from both buffers, so a shorter decoded hash has to be
    // turned away here.
    if (salt.isEmpty() || expected.size() != kHashBytes)
        return false;
    const QByteArray actual = derive(secret, salt, iterations);
    return CRYPTO_memcmp(actual.constData(), expected.constData(), kHashBytes) == 0;
}

} // namespace qv
