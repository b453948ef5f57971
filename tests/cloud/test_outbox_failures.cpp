// Outbox failures during a sync run: they are reported as failures, never as
// a synced gateway or a sent batch, and they start no run of their own.

#include "cloud_test_support.h"

#include "database/sqlite_statement.h"

namespace qv::test {
namespace {

TEST_F(CloudEngineTest, AnUnreadableOutboxIsAFailureNotAnEmptyOne)
{
    enqueue(3);
    gateway_.set_mode({{"health", "json"}});
    start_engine();
    testing::internal::CaptureStdout();
    exec_sql(db_->get_connection(), "DROP TABLE cloud_sync_queue");
    sync_and_wait();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(gateway_.requests().empty()); // no health check standing in for the sync
    EXPECT_EQ(engine_->current_status(), CloudStatus::Failed);
    ASSERT_FALSE(signals_.statuses.empty());
    EXPECT_EQ(signals_.statuses.back().status, CloudStatus::Failed);
    EXPECT_EQ(signals_.statuses.back().pending, -1);
    EXPECT_EQ(signals_.statuses.back().message, "The local outbox could not be read.");
    EXPECT_EQ(signals_.log.back(), "[SYNC FAILED] The local outbox could not be read. (Pending: unknown)");
}

TEST_F(CloudEngineTest, ABatchThatCouldNotBeMarkedIsNotReportedAsSentNorSentAgainAtOnce)
{
    enqueue(60); // a full batch and more: a sent full batch would start the next run at once
    exec_sql(db_->get_connection(), "CREATE TRIGGER refuse_marks BEFORE UPDATE ON cloud_sync_queue "
                                    "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    start_engine();
    testing::internal::CaptureStdout();
    const int before = signals_.idle;
    engine_->sync_now();
    const bool idle = run_events_until(
        [&] { return signals_.idle > before || gateway_.requests_to("/sync/attendance").size() > 1; });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(idle);
    EXPECT_EQ(signals_.idle, before + 1);
    EXPECT_EQ(gateway_.requests_to("/sync/attendance").size(), 1u);
    EXPECT_FALSE(engine_->is_busy());
    EXPECT_EQ(engine_->current_status(), CloudStatus::Failed);
    for (const StatusSignal& status : signals_.statuses)
        EXPECT_NE(status.status, CloudStatus::Synced);
    EXPECT_EQ(signals_.statuses.back().status, CloudStatus::Failed);
    EXPECT_EQ(signals_.statuses.back().pending, 60);
    EXPECT_EQ(signals_.log.back(), "[SYNC FAILED] The gateway took 50 events, but the local outbox could not mark "
                                   "them sent. (Pending: 60)");
    EXPECT_FALSE(signals_.log.join('\n').contains("[SYNC SUCCESS]"));
    EXPECT_EQ(db_->get_sync_queue_stats()->pending, 60);
    EXPECT_EQ(db_->get_setting("cloud_last_synced_at"), "");
}

} // namespace
} // namespace qv::test
