// The disk status asked as a one-shot job, as the settings page does: the
// answer arrives on the caller's thread without blocking it, a source that
// never answers times out without blocking the caller, and no thread is
// left once an answer was taken.

#include "storage/storage_manager.h"
#include "support/event_loop.h"
#include "support/stream_servers.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "threads/one_shot_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;
using StatusJob = OneShotJob<StorageStatus>;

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

class StorageStatusJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensure_core_application();
        db_->set_setting("storage_local_dir", dir_.path().string());
    }
    // Starts the query the way the page does; answers land in `answers`.
    void ask(StatusJob& job, StorageManager& manager, std::chrono::milliseconds timeout)
    {
        job.start([probe = manager.status_probe()](const std::atomic<bool>&) { return probe(); },
                  [this, timeout](StatusJob::Outcome outcome) {
                      if (!outcome.value) {
                          outcome.value.emplace();
                          outcome.value->error = outcome.timed_out ? storage_status_timeout_text(timeout) : outcome.error;
                      }
                      answers.push_back(*outcome.value);
                  },
                  timeout);
    }

    test::TempDir dir_;
    test::TestDatabase db_;
    QObject owner_;
    std::vector<StorageStatus> answers;
};

TEST_F(StorageStatusJobTest, TheAnswerArrivesWithoutBlockingTheCaller)
{
    StorageManager manager(db_.db(), std::make_shared<SlowDiskStatus>(300ms));
    StatusJob status(owner_, "StorageStatus");
    const auto start = std::chrono::steady_clock::now();
    ask(status, manager, 5000ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_TRUE(status.busy());
    ASSERT_TRUE(test::process_events_until([&] { return !answers.empty(); }, 5000ms));
    EXPECT_TRUE(answers[0].is_accessible);
    EXPECT_DOUBLE_EQ(answers[0].used_pct, 95.0);
    EXPECT_EQ(answers[0].target_path, dir_.path().string());
    EXPECT_FALSE(status.busy());
    EXPECT_EQ(one_shot_jobs_running(), 0);
}

TEST_F(StorageStatusJobTest, ADeadShareTimesOutAndItsThreadEndsOnItsOwn)
{
    StorageManager manager(db_.db(), std::make_shared<SlowDiskStatus>(1500ms));
    {
        StatusJob status(owner_, "StorageStatus");
        ask(status, manager, 200ms);
        ASSERT_TRUE(test::process_events_until([&] { return !answers.empty(); }, 3000ms));
        EXPECT_FALSE(answers[0].is_accessible);
        EXPECT_EQ(answers[0].error.value_or(""), "no answer from the storage target within 200 ms");
        EXPECT_EQ(storage_status_timeout_text(10000ms), "no answer from the storage target within 10 s");
    }
    // The abandoned query holds only shared state: the manager may go first.
    EXPECT_TRUE(test::process_events_until([] { return one_shot_jobs_running() == 0; }, 5s));
}

TEST_F(StorageStatusJobTest, ANewQueryReplacesTheRunningOneAndTheOwnerLeavesTheLastOneBehind)
{
    StorageManager manager(db_.db(), std::make_shared<SlowDiskStatus>(200ms));
    {
        StatusJob status(owner_, "StorageStatus");
        ask(status, manager, 5000ms);
        ask(status, manager, 5000ms);
        ASSERT_TRUE(test::process_events_until([&] { return !status.busy(); }, 5000ms));
        EXPECT_EQ(answers.size(), 1u) << "only the second query answers";
        ask(status, manager, 5000ms); // still running when the owner goes
    }
    EXPECT_TRUE(test::process_events_until([] { return one_shot_jobs_running() == 0; }, 5s));
    EXPECT_EQ(answers.size(), 1u);
}

} // namespace
} // namespace qv
