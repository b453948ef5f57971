/*
 * Mounts a tmpfs or a bind mount on a folder owned by a TempDir member and records the reason when
 * it cannot; destructor bodies run before members are destroyed, so the unmount precedes TempDir's
 * recursive delete, which through a live bind mount would reach the source's files.
 */
#include "support/scratch_mounts.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::test {

namespace {

constexpr const char* kNeedsRoot = "mounting needs root; this case runs on a real small file system only as root";

} // namespace

TmpfsMount::TmpfsMount(const std::string& options)
{
    if (::geteuid() != 0) {
        reason_ = kNeedsRoot;
        return;
    }
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
        reason_ = std::string("could not mount a tmpfs (") + std::strerror(errno) + ")";
        return;
    }
    mounted_ = true;
}

TmpfsMount::~TmpfsMount()
{
    // A plain unmount fails while files on it are open; the lazy detach then still frees the mount
    // point.
    if (mounted_ && ::umount2(dir_.path().c_str(), 0) != 0)
        ::umount2(dir_.path().c_str(), MNT_DETACH);
}

BindMount::BindMount(std::filesystem::path source) : source_(std::move(source))
{
    if (::geteuid() != 0) {
        reason_ = kNeedsRoot;
        return;
    }
    ok_ = mount();
    if (!ok_)
        reason_ = std::string("could not bind-mount a folder (") + std::strerror(errno) + ")";
}

BindMount::~BindMount()
{
    if (mounted_)
        ::umount2(dir_.path().c_str(), MNT_DETACH);
}

bool BindMount::mount()
{
    // Repeated calls keep a single mount, so one unmount() is enough to uncover the folder.
    if (!mounted_)
        mounted_ = ::mount(source_.c_str(), dir_.path().c_str(), nullptr, MS_BIND, nullptr) == 0;
    return mounted_;
}

bool BindMount::unmount()
{
    if (mounted_ && ::umount2(dir_.path().c_str(), MNT_DETACH) == 0)
        mounted_ = false;
    return !mounted_;
}

} // namespace qv::test
