// The disk status asked on a thread of its own: the answer arrives by
// polling, a source that never answers times out without blocking the
// caller, and no thread is left once an answer was taken.

#include "storage/async_storage_status.h"
#include "storage/storage_manager.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;

// Figures after a delay; a delay longer than the test's patience plays a dead share.
class SlowDiskStatus final : public DiskStatusSource {
public:
    explicit SlowDiskStatus(std::chrono::milliseconds delay) : delay_(delay) {}
    std::optional<DiskSpace> query(const std::filesystem::path&, std::string*) const override
    {
        std::this_thread::sleep_for(delay_);
        return DiskSpace{100ull << 30, 95ull << 30, 5ull << 30};
    }

private:
    std::chrono::milliseconds delay_;
};

std::optional<StorageStatus> poll_until(AsyncStorageStatus& status, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto answer = status.poll())
            return answer;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

class AsyncStorageStatusTest : public ::testing::Test {
protected:
    void SetUp() override { db_->set_setting("storage_local_dir", dir_.path().string()); }
    test::TempDir dir_;
    test::TestDatabase db_;
};

TEST_F(AsyncStorageStatusTest, TheAnswerArrivesByPollingWithoutBlockingTheCaller)
{
    StorageManager manager(db_.db(), std::make_shared<SlowDiskStatus>(300ms));
    AsyncStorageStatus status(5000ms);
    const auto start = std::chrono::steady_clock::now();
    status.start(manager.status_probe());
    EXPECT_FALSE(status.poll().has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_TRUE(status.busy());
    const auto answer = poll_until(status, 5000ms);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->is_accessible);
    EXPECT_DOUBLE_EQ(answer->used_pct, 95.0);
    EXPECT_EQ(answer->target_path, dir_.path().string());
    EXPECT_FALSE(status.busy());
    EXPECT_EQ(AsyncStorageStatus::threads_running(), 0);
}

TEST_F(AsyncStorageStatusTest, ADeadShareTimesOutAndItsThreadEndsOnItsOwn)
{
    StorageManager manager(db_.db(), std::make_shared<SlowDiskStatus>(1500ms));
    {
        AsyncStorageStatus status(200ms);
        status.start(manager.status_probe());
        const auto answer = poll_until(status, 3000ms);
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->is_accessible);
        EXPECT_EQ(answer->error.value_or(""), "no answer from the storage target within 200 ms");
    }
    // The abandoned query holds only shared state: the manager may go first.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (AsyncStorageStatus::threads_running() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(AsyncStorageStatus::threads_running(), 0);
}

TEST_F(AsyncStorageStatusTest, ANewQueryReplacesTheRunningOneAndTheOwnerJoinsOnDestruction)
{
    StorageManager manager(db_.db(), std::make_shared<SlowDiskStatus>(200ms));
    {
        AsyncStorageStatus status(5000ms);
        status.start(manager.status_probe());
        status.start(manager.status_probe());
        ASSERT_TRUE(poll_until(status, 5000ms).has_value());
        status.start(manager.status_probe()); // still running when the owner goes
    }
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (AsyncStorageStatus::threads_running() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(AsyncStorageStatus::threads_running(), 0);
}

} // namespace
} // namespace qv
