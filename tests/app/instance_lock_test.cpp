// One program per data folder: the lock, its refusal and its release.

#include "app/instance_lock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace qv::test {
namespace {

TEST(InstanceLock, ASecondHolderIsRefusedWithTheFirstsProcessUntilTheFirstLetsGo)
{
    TempDir data;
    std::string refusal;
    {
        auto first = InstanceLock::acquire(data.path(), refusal);
        ASSERT_TRUE(first) << refusal;
        // flock belongs to the open file: a second open in this process is a second holder.
        EXPECT_FALSE(InstanceLock::acquire(data.path(), refusal));
        EXPECT_NE(refusal.find("already running on the data folder " + data.path().string()), std::string::npos);
        EXPECT_NE(refusal.find("(process " + std::to_string(::getpid()) + ")"), std::string::npos) << refusal;
    }
    refusal.clear();
    EXPECT_TRUE(InstanceLock::acquire(data.path(), refusal)) << refusal;
}

TEST(InstanceLock, AFolderWithoutRoomForTheLockFileSaysSo)
{
    TempDir data;
    std::string refusal;
    EXPECT_FALSE(InstanceLock::acquire(data / "missing", refusal));
    EXPECT_NE(refusal.find("Cannot create the lock file"), std::string::npos) << refusal;
}

} // namespace
} // namespace qv::test
