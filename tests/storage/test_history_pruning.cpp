// The daily pruning runs off the caller's thread, at once when started, and
// stops at once however long its wait for the next day.

#include "database/sqlite_statement.h"
#include "storage/history_pruning.h"
#include "support/test_database.h"
#include "threads/guarded_thread.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

TEST(HistoryPruning, PrunesWhenStartedAndStopsWithoutWaitingForTheNextDay)
{
    TestDatabase db;
    Statement(db->get_connection(),
              "INSERT INTO alerts (timestamp, camera_id, alert_type, message) VALUES ('2000-01-01 00:00:00', 1, 'x', 'y')")
        .run();
    const int threads_before = GuardedThread::alive();
    {
        HistoryPruning pruning(db.db());
        ASSERT_TRUE(pruning.wait_for_passes(1, std::chrono::seconds(30)));
        EXPECT_EQ(db.scalar("SELECT count(*) FROM alerts"), "0");
        EXPECT_FALSE(pruning.wait_for_passes(2, std::chrono::milliseconds(50))) << "the next pass is a day away";
    }
    EXPECT_EQ(GuardedThread::alive(), threads_before) << "stopped and joined, not left behind";
}

TEST(HistoryPruning, RunsAgainAfterTheInterval)
{
    TestDatabase db;
    HistoryPruning pruning(db.db(), std::chrono::milliseconds(1));
    EXPECT_TRUE(pruning.wait_for_passes(3, std::chrono::seconds(30)));
}

} // namespace
} // namespace qv::test
