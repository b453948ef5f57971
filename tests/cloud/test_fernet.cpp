// Fernet tokens: the published known answer, streaming in any piece size,
// and tokens that Python's cryptography package reads and makes.

#include "cloud/cloud_sync_worker.h"
#include "cloud/fernet.h"
#include "fernet_decoder.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace qv::test {
namespace {

// Fernet's published example token (generate.json in its test vectors).
constexpr const char* kVectorKey = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
constexpr std::uint64_t kVectorTimestamp = 499162800;
constexpr const char* kVectorToken = "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==";

FernetEncryptor::Iv spec_iv()
{
    FernetEncryptor::Iv iv{};
    for (unsigned char i = 0; i < 16; ++i)
        iv[i] = i;
    return iv;
}

std::string encrypt_in_pieces(const std::string& key, const std::string& plain, std::size_t piece,
                              std::uint64_t timestamp = kVectorTimestamp)
{
    const auto iv = spec_iv();
    FernetEncryptor encryptor(key, timestamp, &iv);
    std::string token;
    for (std::size_t at = 0; at < plain.size(); at += piece)
        encryptor.update(plain.data() + at, std::min(piece, plain.size() - at), token);
    encryptor.finish(token);
    return token;
}

std::string random_bytes(std::size_t size)
{
    std::mt19937 random(42);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

TEST(Fernet, MatchesThePublishedExampleTokenInEveryPieceSize)
{
    for (std::size_t piece : {1u, 2u, 3u, 5u, 64u}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(encrypt_in_pieces(kVectorKey, "hello", piece), kVectorToken);
    }
}

TEST(Fernet, StreamedTokensDecodeAndHaveTheAnnouncedLength)
{
    const std::string key = fernet_key_from_seed("seed");
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 47u, 48u, 100000u}) {
        const std::string plain = random_bytes(size);
        for (std::size_t piece : {1u, 7u, 16u, 65536u}) {
            if (size > 1000 && piece < 16)
                continue;
            SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
            const std::string token = encrypt_in_pieces(key, plain, piece);
            EXPECT_EQ(token.size(), FernetEncryptor::token_length(size));
            EXPECT_EQ(fernet_decrypt(key, token), plain);
            std::string tampered = token;
            tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
            EXPECT_EQ(fernet_decrypt(key, tampered), std::nullopt);
        }
    }
}

TEST(Fernet, KeysComeFromTheSeedsSha256AndBadKeysAreRefused)
{
    // SHA-256("abc") in URL-safe Base64.
    EXPECT_EQ(fernet_key_from_seed("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0=");
    CloudSyncConfig config;
    config.api_key = "key";
    config.tenant_id = "";
    EXPECT_EQ(backup_key_for(config), fernet_key_from_seed("QUORVANTEL-EDGE-BACKUP-key-"));
    EXPECT_EQ(std::string(kBackupKeySaltPrefix).size(), 23u);
    for (const char* bad : {"", "short", "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4", "cw/0x689RpI+jtRR7oE8h/eQsKImvJapLeSbXpwF4e4="})
        EXPECT_THROW(FernetEncryptor(bad, 0), std::invalid_argument) << bad;
}

// Runs Python's cryptography.fernet on a key and a file.
std::optional<std::string> python_fernet(const char* operation, const std::string& key,
                                         const std::filesystem::path& input, const std::filesystem::path& output)
{
    const char* script = R"(
import sys
from cryptography.fernet import Fernet
operation, key, source, target = sys.argv[1:]
data = open(source, "rb").read()
f = Fernet(key.encode())
open(target, "wb").write(f.decrypt(data) if operation == "decrypt" else f.encrypt(data))
print("ok")
)";
    return run_and_read({"python3", "-c", script, operation, key, input.string(), output.string()}, 60000);
}

TEST(Fernet, PythonsCryptographyReadsOurTokensAndWeReadItsTokens)
{
    TempDir dir;
    const std::string key = fernet_key_from_seed("QUORVANTEL-EDGE-BACKUP-api-TENANT-9");
    const std::string plain = random_bytes(70001);
    std::ofstream(dir / "ours.token", std::ios::binary) << encrypt_in_pieces(key, plain, 4096, 1766000000);
    ASSERT_TRUE(python_fernet("decrypt", key, dir / "ours.token", dir / "ours.plain"));
    EXPECT_EQ(read_text(dir / "ours.plain"), plain);

    std::ofstream(dir / "theirs.plain", std::ios::binary) << plain;
    ASSERT_TRUE(python_fernet("encrypt", key, dir / "theirs.plain", dir / "theirs.token"));
    EXPECT_EQ(fernet_decrypt(key, read_text(dir / "theirs.token")), plain);
}

} // namespace
} // namespace qv::test
