// The data folder checked before start-up opens anything in it: on real
// folders and real (tmpfs) mounts, read-only and full.

#include "app/data_folder_check.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <fstream>
#include <vector>

namespace qv::test {
namespace {
namespace fs = std::filesystem;

// A tmpfs mounted on a folder for the test's length; skipped where mounting is not allowed.
class Mount {
public:
    Mount(const fs::path& dir, const std::string& options) : dir_(dir)
    {
        fs::create_directories(dir);
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~Mount()
    {
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    void make_read_only() { mounted_ = ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    fs::path dir_;
    bool mounted_ = false;
};

TEST(DataFolderCheck, AUsableFolderIsMadeAndPassesAgain)
{
    TempDir root;
    EXPECT_EQ(prepare_data_folder(root / "a" / "b", true), "");
    EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
    EXPECT_EQ(prepare_data_folder(root / "a" / "b", false), "");
    EXPECT_EQ(prepare_data_folder(root / "named", false), "") << "a named folder's last part is made";
    EXPECT_TRUE(fs::is_directory(root / "named"));
    EXPECT_TRUE(fs::is_empty(root / "named")) << "the write check leaves nothing behind";
}

TEST(DataFolderCheck, AMissingShareAFileAndAReadOnlyOrFullFolderAreRefusedWithTheReason)
{
    TempDir root;
    std::ofstream(root / "plain-file") << "x";
    EXPECT_NE(prepare_data_folder(root / "share" / "quorvantel", false).find("cannot be reached"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "share"));
    EXPECT_NE(prepare_data_folder(root / "plain-file", true).find("is not a folder"), std::string::npos);

    Mount read_only(root / "ro", "size=4m,mode=0755");
    if (!read_only.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    read_only.make_read_only();
    ASSERT_TRUE(read_only.mounted());
    // Read-only even for root: the mount says so, not the permission bits.
    EXPECT_NE(prepare_data_folder(root / "ro", false).find("is read-only"), std::string::npos);

    Mount full(root / "full", "size=2m,mode=0755");
    ASSERT_TRUE(full.mounted());
    EXPECT_NE(prepare_data_folder(root / "full", false).find("is full (2 MB free; at least 16 MB"),
              std::string::npos);
    {
        // Filled to the last block, not even the write check fits.
        std::ofstream filler(root / "full" / "filler", std::ios::binary);
        const std::vector<char> block(64 * 1024, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            ;
    }
    EXPECT_NE(prepare_data_folder(root / "full", false).find("is full (0 MB free"), std::string::npos);
}

} // namespace
} // namespace qv::test
