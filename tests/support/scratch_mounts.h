#pragma once
// Small real file systems for the cases that need one (root only): a tmpfs
// of a given size, and a bind mount that a test can take away and bring back
// as a share goes offline and returns. ok() false with reason() otherwise;
// QV_REQUIRE_MOUNT skips the test then.

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

namespace qv::test {

// A tmpfs mounted on a temporary folder.
class TmpfsMount {
public:
    explicit TmpfsMount(const std::string& options = "size=64m");
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool ok() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

// `source` seen at a temporary mount point; unmount() leaves the mount point
// an empty folder, mount() shows the same files again.
class BindMount {
public:
    explicit BindMount(std::filesystem::path source);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool ok() const { return ok_; }
    const std::string& reason() const { return reason_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    bool mount();
    // Lazily, as a share that goes away under open files does.
    bool unmount();

private:
    std::filesystem::path source_;
    TempDir dir_;
    bool ok_ = false;
    bool mounted_ = false;
    std::string reason_;
};

} // namespace qv::test

#define QV_REQUIRE_MOUNT(mount)                                                                                     \
    do {                                                                                                            \
        if (!(mount).ok())                                                                                          \
            GTEST_SKIP() << (mount).reason();                                                                       \
    } while (0)
