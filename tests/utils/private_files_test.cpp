// Owner-only files: new ones from the mask, old ones narrowed at start-up.

#include "support/temp_dir.h"
#include "utils/private_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

void make_file(const fs::path& path, mode_t mode)
{
    std::ofstream(path) << "x";
    ::chmod(path.c_str(), mode);
}

TEST(PrivateFiles, AnOlderDataFolderIsNarrowedWithoutFollowingLinks)
{
    TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data / "recordings" / "cam_1");
    ::chmod(data.c_str(), 0755);
    ::chmod((data / "recordings").c_str(), 0775);
    make_file(data / "surveillance.db", 0644);
    make_file(data / "surveillance.db-wal", 0666);
    make_file(data / "recordings" / "cam_1" / "chunk.mp4", 0604);
    make_file(data / "already.txt", 0600);
    make_file(dir / "outside.txt", 0644);
    fs::create_symlink(dir / "outside.txt", data / "link.txt");

    EXPECT_EQ(make_tree_private(data), 6); // three folders, three files
    for (const fs::path& folder : {data, data / "recordings", data / "recordings" / "cam_1"})
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    for (const fs::path& file : {data / "surveillance.db", data / "surveillance.db-wal",
                                 data / "recordings" / "cam_1" / "chunk.mp4", data / "already.txt"})
        EXPECT_EQ(mode_of(file), 0600u) << file;
    EXPECT_EQ(mode_of(dir / "outside.txt"), 0644u) << "a link is not followed";
    EXPECT_EQ(make_tree_private(data), 0) << "nothing left to narrow";
    EXPECT_EQ(make_tree_private(dir / "missing"), 0);
}

TEST(PrivateFiles, NewFilesAndFoldersAreOwnerOnly)
{
    TempDir dir;
    const mode_t previous = ::umask(022);
    keep_new_files_private();
    std::ofstream(dir / "created.txt") << "x";
    fs::create_directory(dir / "folder");
    ::umask(previous);
    EXPECT_EQ(mode_of(dir / "created.txt"), 0600u);
    EXPECT_EQ(mode_of(dir / "folder"), 0700u);
}

} // namespace
} // namespace qv::test
