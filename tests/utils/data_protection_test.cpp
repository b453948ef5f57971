// The per-user key that seals secrets: how its file is made, and what a
// damaged file does (reported, never replaced).

#include "support/temp_dir.h"
#include "utils/data_protection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace qv::test {
namespace {

namespace fs = std::filesystem;
namespace dp = data_protection;

std::string bytes_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Points the key file at a folder of the test's own for the life of the object.
class KeyFolder {
public:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // variable belongs to the whole process, so tests using this must not run in parallel threads.
    KeyFolder()
    {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME"))
            previous_ = previous;
        setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    }
    // A variable that was set but empty comes back unset. This body runs before dir_ is destroyed,
    // so the variable no longer names the folder by the time it goes.
    ~KeyFolder()
    {
        if (previous_.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
    }
    fs::path key() const { return dp::key_file_path(); }

private:
    TempDir dir_;
    std::string previous_;
};

mode_t mode_of(const fs::path& path)
{
    // Zeroed, so a failed stat yields mode 0 as well as a test failure.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(SecretKeyFile, IsMadeWholeOwnerOnlyAndLeavesNothingBehind)
{
    KeyFolder folder;
    // There is no key file yet, so the first call to protect has to create both the folder and the
    // key.
    const std::string sealed = dp::protect("hunter2", "camera_password");
    EXPECT_EQ(dp::unprotect(sealed, "camera_password"), "hunter2");
    EXPECT_EQ(fs::file_size(folder.key()), 32u);
    EXPECT_EQ(mode_of(folder.key()), 0600u);
    EXPECT_EQ(mode_of(folder.key().parent_path()), 0700u);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.key().parent_path()))
        ++files;
    EXPECT_EQ(files, 1) << "no staged copy is left";
}

TEST(SecretKeyFile, ADamagedFileIsReportedAndNeverReplaced)
{
    // Sizes on both sides of the required 32 bytes, so a file that is too long is refused just
    // like a short one.
    const struct {
        const char* name;
        std::size_t size;
    } cases[] = {{"cut to 10 bytes", 10}, {"empty", 0}, {"too long", 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyFolder folder;
        // Opening a stream does not create folders, so this comes first. The temporary stream
        // below closes at the end of its statement, which puts the bytes on disk before protect
        // reads them.
        fs::create_directories(folder.key().parent_path());
        const std::string damaged(c.size, '\x5a');
        std::ofstream(folder.key(), std::ios::binary) << damaged;
        try {
            dp::protect("hunter2", "camera_password");
            // Records the failure without leaving the test, so the checks after the try block
            // still run.
            ADD_FAILURE() << "a damaged key must not seal";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("is damaged (" + std::to_string(c.size) + " bytes instead of 32)"),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find("it is not replaced"), std::string::npos) << message;
        }
        // Unsealing answers a damaged key with nullopt where sealing throws.
        EXPECT_EQ(dp::unprotect("qvprot1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "camera_password"), std::nullopt);
        EXPECT_EQ(bytes_of(folder.key()), damaged) << "nothing overwritten";
    }
}

TEST(SecretKeyFile, AFileReadableByOthersIsNarrowedToItsOwner)
{
    KeyFolder folder;
    fs::create_directories(folder.key().parent_path());
    // The length is right, so the key is accepted and only its permissions need changing. The
    // explicit chmod makes the starting mode independent of the umask.
    std::ofstream(folder.key(), std::ios::binary) << std::string(32, '\x11');
    ::chmod(folder.key().c_str(), 0644);
    const std::string sealed = dp::protect("hunter2", "p");
    EXPECT_EQ(dp::unprotect(sealed, "p"), "hunter2");
    EXPECT_EQ(mode_of(folder.key()), 0600u);
    EXPECT_EQ(bytes_of(folder.key()), std::string(32, '\x11')) << "the key itself is kept";
}

} // namespace
} // namespace qv::test
