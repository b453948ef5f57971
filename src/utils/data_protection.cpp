/*
 * Seals short secrets into printable text and opens them again with a key kept in the user's
 * config folder. Both protect and unprotect get the key from key_for_current_user, which reads the
 * file, or creates it on first use, and then serves it from memory. A sealed value is the marker
 * followed by base64 of nonce, ciphertext and tag, in that order; the two functions must agree on
 * this layout. Key trouble throws in protect but becomes an empty result in unprotect.
 */
#include "utils/data_protection.h"

#include "utils/file_descriptor.h"

#include "config/constants.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace qv::data_protection {
namespace fs = std::filesystem;

namespace {

// Stored values carry this prefix and the sizes below fix their layout, so changing any of them
// makes existing sealed values unreadable.
constexpr std::string_view kMarker = "qvprot1:";
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
using Key = std::array<unsigned char, kKeyBytes>;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Loops because read may deliver fewer bytes than asked; an end of file before size bytes counts
// as failure.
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

[[noreturn]] void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

// Reads the key of an existing file. A file of another owner, or one that is
// short or long, is reported and left as it is: replacing it would make every
// value sealed with the old key unreadable for good.
Key read_key_file(const fs::path& path, int fd)
{
    // Inspects the open descriptor, not the path, so the checks apply to the very file that is
    // read below.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        fail("cannot inspect the secret key file " + path.string() + ": " + std::strerror(errno));
    if (info.st_uid != ::geteuid())
        fail("the secret key file " + path.string() + " belongs to another user; sealed settings stay unreadable "
             "until it is replaced by this user's own key file");
    if (info.st_size != kKeyBytes)
        fail("the secret key file " + path.string() + " is damaged (" + std::to_string(info.st_size) +
             " bytes instead of " + std::to_string(kKeyBytes) + "); sealed settings cannot be read or written. "
             "Restore the file from a backup: it is not replaced, so no sealed value is lost");
    // The mask picks the group and other bits: mode 0644 gives 044 and is narrowed, 0600 gives 0
    // and is left alone.
    if ((info.st_mode & 077) != 0)
        ::fchmod(fd, 0600); // readable by others: narrowed to the owner
    Key key{};
    if (!read_exact(fd, key.data(), kKeyBytes))
        fail("cannot read the secret key file " + path.string());
    return key;
}

// A new key is written to a file of its own, flushed, then linked in place:
// the key file either does not exist or holds a whole key, whatever happens
// in between, and a key another process linked first wins.
std::optional<Key> create_key_file(const fs::path& path)
{
    Key key{};
    if (RAND_bytes(key.data(), kKeyBytes) != 1)
        fail("no random bytes for the secret key");
    // The process id keeps two processes that start together from writing the same staging file.
    const fs::path staged = path.string() + ".new." + std::to_string(::getpid());
    ::unlink(staged.c_str()); // left by a crash of an earlier process with this id
    {
        // O_EXCL insists on a new file and O_NOFOLLOW refuses a symbolic link, so the key goes
        // into a file created here with owner-only access.
        FileDescriptor created{::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
        if (created.fd < 0)
            fail("cannot create the secret key file " + staged.string() + ": " + std::strerror(errno));
        // A short write counts as failure too. The flush has to come before the link, or a crash
        // could leave the final name on a file without its content.
        if (::write(created.fd, key.data(), kKeyBytes) != kKeyBytes || ::fsync(created.fd) != 0) {
            ::unlink(staged.c_str());
            fail("cannot write the secret key file " + staged.string());
        }
    }
    // Unlike rename, link fails when the target exists, so it cannot overwrite a key that is
    // already there.
    const int linked = ::link(staged.c_str(), path.c_str());
    // Saved at once because the unlink that follows may change errno.
    const int link_error = errno;
    ::unlink(staged.c_str());
    if (linked != 0) {
        // Not an error: the empty result tells load_or_create_key to read the key that got there
        // first.
        if (link_error == EEXIST)
            return std::nullopt;
        fail("cannot store the secret key file " + path.string() + ": " + std::strerror(link_error));
    }
    // Flushes the folder so the new name itself survives a crash; this is best effort, and a
    // failure here does not reject the key.
    FileDescriptor folder{::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd >= 0)
        ::fsync(folder.fd);
    return key;
}

Key load_or_create_key(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    ::chmod(path.parent_path().c_str(), 0700);
    // The second round is for losing the race: the first finds no file, creation reports an
    // existing one, and the next open reads it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        FileDescriptor existing{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
        if (existing.fd >= 0)
            return read_key_file(path, existing.fd);
        // Only a missing file leads to creation. Any other error, such as denied access, stops
        // here so that an existing key is not passed over.
        if (errno != ENOENT)
            fail("cannot open the secret key file " + path.string() + ": " + std::strerror(errno));
        if (auto created = create_key_file(path))
            return *created;
        // Another process linked its key first: read that one.
    }
    fail("cannot create the secret key file " + path.string());
}

Key key_for_current_user()
{
    static std::mutex mutex;
    static std::map<fs::path, Key> cache; // keyed by path: tests switch users by switching folders
    const fs::path path = key_file_path();
    // Held through loading as well, so threads asking for the first time do not create the key
    // side by side. A failure throws before anything is cached, and the next call tries again.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(path); it != cache.end())
        return it->second;
    const Key key = load_or_create_key(path);
    cache.emplace(path, key);
    return key;
}

} // namespace

fs::path key_file_path() { return config::CONFIG_DIR() / "secret.key"; }

// Checks the prefix only; whether the rest can be opened is decided by unprotect. Text shorter
// than the marker simply compares unequal.
bool is_protected(std::string_view stored) { return stored.substr(0, kMarker.size()) == kMarker; }

std::string protect(std::string_view plain, std::string_view purpose)
{
    const Key key = key_for_current_user();
    // Drawn afresh for each value, since GCM loses its protection when a nonce repeats under one
    // key. Sealing the same text twice therefore gives different results.
    std::array<unsigned char, kNonceBytes> nonce{};
    if (RAND_bytes(nonce.data(), kNonceBytes) != 1)
        throw std::runtime_error("no random bytes for the nonce");

    CipherContext ctx(EVP_CIPHER_CTX_new());
    // Five plain bytes take 12 + 5 + 16 = 33 bytes, which is 44 characters of base64 and 52 with
    // the marker.
    QByteArray sealed(kNonceBytes + static_cast<int>(plain.size()) + kTagBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::memcpy(out, nonce.data(), kNonceBytes);
    int len = 0;
    // The chain stops at the first failing step, a missing context included. The update without an
    // output buffer feeds in the purpose as authenticated data: it shapes the tag but is not
    // stored, so unprotect must be given the same one. The tag can be fetched only after the final
    // step.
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
    // Nonce and tag alone make 28 bytes; exactly that length is a sealed empty string.
    if (sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    Key key{};
    try {
        key = key_for_current_user();
    } catch (const std::exception&) {
        // An unusable key reads as "cannot be unsealed", so callers handle one kind of failure
        // here.
        return std::nullopt;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    // What remains between nonce and tag: 33 bytes give 33 - 12 - 16 = 5.
    const int cipher_len = static_cast<int>(sealed.size()) - kNonceBytes - kTagBytes;
    std::string plain(static_cast<std::size_t>(cipher_len), '\0');
    std::array<unsigned char, kTagBytes> tag{};
    std::memcpy(tag.data(), in + kNonceBytes + cipher_len, kTagBytes);

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int final_len = 0;
    // The update fills plain before anything is verified. Only the final step compares the tag, so
    // the text may leave this function only when the whole chain succeeded.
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
