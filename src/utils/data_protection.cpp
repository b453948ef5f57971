#include "utils/data_protection.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace qv::data_protection {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = "qvprot1:";
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
using Key = std::array<unsigned char, kKeyBytes>;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool read_exact(int fd, unsigned char* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Key load_or_create_key(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    ::chmod(path.parent_path().c_str(), 0700);
    Key key{};
    // O_EXCL: when two processes start at once, exactly one creates the key.
    FileDescriptor created{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (created.fd >= 0) {
        if (RAND_bytes(key.data(), kKeyBytes) != 1)
            throw std::runtime_error("no random bytes for the secret key");
        if (::write(created.fd, key.data(), kKeyBytes) != kKeyBytes || ::fsync(created.fd) != 0)
            throw std::runtime_error("cannot write the secret key file " + path.string());
        return key;
    }
    if (errno != EEXIST)
        throw std::runtime_error("cannot create the secret key file " + path.string() + ": " + std::strerror(errno));
    FileDescriptor existing{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (existing.fd < 0 || !read_exact(existing.fd, key.data(), kKeyBytes))
        throw std::runtime_error("cannot read the secret key file " + path.string());
    ::fchmod(existing.fd, 0600);
    return key;
}

Key key_for_current_user()
{
    static std::mutex mutex;
    static std::map<fs::path, Key> cache; // keyed by path: tests switch users by switching folders
    const fs::path path = key_file_path();
    std::lock_guard lock(mutex);
    if (auto it = cache.find(path); it != cache.end())
        return it->second;
    const Key key = load_or_create_key(path);
    cache.emplace(path, key);
    return key;
}

} // namespace

fs::path key_file_path()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return fs::path(config) / "quorvantel" / "secret.key";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / "quorvantel" / "secret.key";
    return fs::temp_directory_path() / "quorvantel" / "secret.key";
}

bool is_protected(std::string_view stored) { return stored.substr(0, kMarker.size()) == kMarker; }

std::string protect(std::string_view plain, std::string_view purpose)
{
    const Key key = key_for_current_user();
    std::array<unsigned char, kNonceBytes> nonce{};
    if (RAND_bytes(nonce.data(), kNonceBytes) != 1)
        throw std::runtime_error("no random bytes for the nonce");

    CipherContext ctx(EVP_CIPHER_CTX_new());
    QByteArray sealed(kNonceBytes + static_cast<int>(plain.size()) + kTagBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::memcpy(out, nonce.data(), kNonceBytes);
    int len = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(purpose.data()),
                                static_cast<int>(purpose.size())) == 1 &&
              EVP_EncryptUpdate(ctx.get(), out + kNonceBytes, &len,
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), out + kNonceBytes + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                                  out + kNonceBytes + plain.size()) == 1;
    if (!ok)
        throw std::runtime_error("AES-GCM encryption failed");
    return std::string(kMarker) + sealed.toBase64().toStdString();
}

std::optional<std::string> unprotect(std::string_view stored, std::string_view purpose)
{
    if (!is_protected(stored))
        return std::nullopt;
    const QByteArray sealed =
        QByteArray::fromBase64(QByteArray(stored.data() + kMarker.size(), static_cast<int>(stored.size() - kMarker.size())));
    if (sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    Key key{};
    try {
        key = key_for_current_user();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    const int cipher_len = static_cast<int>(sealed.size()) - kNonceBytes - kTagBytes;
    std::string plain(static_cast<std::size_t>(cipher_len), '\0');
    std::array<unsigned char, kTagBytes> tag{};
    std::memcpy(tag.data(), in + kNonceBytes + cipher_len, kTagBytes);

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int final_len = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), in) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(purpose.data()),
                          static_cast<int>(purpose.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, in + kNonceBytes,
                          cipher_len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &final_len) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}

} // namespace qv::data_protection
