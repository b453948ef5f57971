// Old history leaves in batches; what the site relies on stays.

#include "database/history_retention.h"
#include "database/sqlite_statement.h"
#include "support/test_database.h"
#include "utils/clock.h"
#include "utils/utc_timestamp.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Holds a fixed cut-off and helpers that insert rows with plain SQL, so a test can place a row at
// an exact second on either side of the cut-off.
class HistoryRetention : public ::testing::Test {
protected:
    // The helpers paste their arguments straight into the SQL, so text passed to them must not
    // contain a single quote.
    void run(const std::string& sql) { Statement(db_->get_connection(), sql).run(); }
    std::string count(const std::string& table, const std::string& where = "1")
    {
        // The default condition 1 is true for every row, so leaving it out counts the whole table.
        // The result is text, hence comparisons with "2" rather than 2.
        return db_.scalar("SELECT count(*) FROM " + table + " WHERE " + where);
    }
    void alert(const std::string& at, const std::string& message)
    {
        run("INSERT INTO alerts (timestamp, camera_id, alert_type, message) VALUES ('" + at + "', 1, 'x', '" +
            message + "')");
    }
    void outbox(const std::string& status, const std::string& synced_at, const std::string& name)
    {
        // An empty synced_at is stored as NULL, as for a row that was not delivered. The name goes
        // into event_type so that the surviving rows can be listed by it.
        run("INSERT INTO cloud_sync_queue (event_type, entity_id, payload, status, synced_at) VALUES ('" + name +
            "', 1, '{}', '" + status + "', " + (synced_at.empty() ? "NULL" : "'" + synced_at + "'") + ")");
    }

    // Noon local time; the outbox's UTC times follow from it.
    const QDateTime cut_off_{QDate(2026, 6, 1), QTime(12, 0)};
    TestDatabase db_;
};

TEST_F(HistoryRetention, OnlyOldAlertsTrackingEventsAndDeliveredOutboxRowsGoInBatches)
{
    // The dates alternate between 30 and 31 May, so insertion order is not time order.
    for (int i = 0; i < 5; ++i)
        alert("2026-05-3" + std::to_string(i % 2) + " 08:00:0" + std::to_string(i), "old");
    // One second before the cut-off goes and the exact cut-off stays. With the five rows above,
    // that makes six old alerts.
    alert("2026-06-01 11:59:59", "old");
    alert("2026-06-01 12:00:00", "kept");
    alert("2026-12-01 09:00:00", "kept");
    run("INSERT INTO tracking_events (timestamp, camera_id, event_type) VALUES ('2026-01-02 10:00:00', 1, 'seen'), "
        "('2026-06-02 10:00:00', 1, 'seen')");
    // Outbox rows carry UTC timestamps while the alerts use local time, so these are converted
    // from the same cut-off, one second either side.
    const std::string before = utc_iso_timestamp(cut_off_.addSecs(-1));
    const std::string after = utc_iso_timestamp(cut_off_.addSecs(1));
    outbox("synced", before, "old delivered");
    outbox("synced", after, "new delivered");
    outbox("pending", "", "old pending");
    outbox("failed", "", "old failed");
    // Attendance and audit rows from 2020 are far older than the cut-off and still have to
    // survive.
    run("INSERT INTO attendance (employee_id, date, first_seen, last_seen, status) "
        "VALUES (1, '2020-01-02', '09:00:00', '17:00:00', 'Present')");
    run("INSERT INTO admin_audit (changed_at, actor, action) VALUES ('2020-01-02 09:00:00', 'console', 'x')");

    // With a batch size of 2, six old alerts cannot go in one batch. A prune that stopped after
    // the first would report 2 instead of 6.
    const PrunedHistory pruned = prune_history(db_.db(), cut_off_, 2);

    EXPECT_EQ(pruned.alerts, 6);
    EXPECT_EQ(pruned.tracking_events, 1);
    EXPECT_EQ(pruned.delivered_events, 1);
    EXPECT_EQ(count("alerts"), "2");
    EXPECT_EQ(count("alerts", "message = 'kept'"), "2");
    EXPECT_EQ(count("tracking_events"), "1");
    EXPECT_EQ(db_.scalar("SELECT group_concat(event_type, ',') FROM (SELECT event_type FROM cloud_sync_queue "
                         "ORDER BY id)"),
              "new delivered,old pending,old failed");
    EXPECT_EQ(count("attendance"), "1");
    EXPECT_EQ(count("admin_audit"), "1");

    EXPECT_EQ(prune_history(db_.db(), cut_off_, 2).total(), 0) << "a second pass finds nothing";
}

TEST_F(HistoryRetention, TheCutOffComesFromTheSettingAndTheClock)
{
    // Seven days before 17 December 09:00 is 10 December 09:00. The first alert falls before that
    // and the second is one second inside it.
    const auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 17), QTime(9, 0)));
    // The prune called below takes no time argument, so the manual clock has to be in place before
    // it runs.
    ScopedClock scoped(clock);
    alert("2026-12-09 08:59:59", "older than a week");
    alert("2026-12-10 09:00:01", "within the week");
    db_->set_setting("history_retention_days", "7");
    EXPECT_EQ(prune_history_past_retention(db_.db()).alerts, 1);
    EXPECT_EQ(db_.scalar("SELECT message FROM alerts"), "within the week");
}

} // namespace
} // namespace qv::test
