// The sync outbox: ordering, batching, marking and payload form.

#include "support/test_database.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// The ordered JSON type keeps keys in the order they are inserted, so employee_id stays ahead of
// date.
nlohmann::ordered_json sample_payload(int n)
{
    nlohmann::ordered_json payload;
    payload["employee_id"] = n;
    payload["date"] = "2026-12-02";
    return payload;
}

// Turns a fetched batch into the id list that the marking calls take, in the same order.
std::vector<std::int64_t> ids_of(const std::vector<SyncEvent>& events)
{
    std::vector<std::int64_t> ids;
    for (const auto& event : events)
        ids.push_back(event.id);
    return ids;
}

TEST(Outbox, PendingEventsComeInBatchesOfFiftyInIdOrder)
{
    TestDatabase db;
    // The ids of a new queue start at 1 and rise by one, so id and loop counter agree and the
    // ranges below can be written as numbers.
    for (int i = 1; i <= 120; ++i)
        ASSERT_EQ(db->enqueue_sync_event("clock_in", i, sample_payload(i)), i);

    auto batch = db->get_pending_sync_events().value();
    ASSERT_EQ(batch.size(), 50u);
    EXPECT_EQ(batch.front().id, 1);
    EXPECT_EQ(batch.back().id, 50);
    EXPECT_EQ(batch.front().payload["employee_id"], 1);
    // Fetching does not take events off the queue. Without this mark the next fetch would return
    // ids 1 to 50 again.
    db->mark_sync_events_completed(ids_of(batch));

    batch = db->get_pending_sync_events().value();
    EXPECT_EQ(batch.front().id, 51);
    EXPECT_EQ(batch.back().id, 100);
    db->mark_sync_events_completed(ids_of(batch));
    // Of 120 events, 100 are marked by now, so 20 remain. The limit of 5 on the next line narrows
    // the fetch without changing what is pending.
    EXPECT_EQ(db->get_pending_sync_events()->size(), 20u);
    EXPECT_EQ(db->get_pending_sync_events(5)->size(), 5u);

    const auto stats = db->get_sync_queue_stats().value();
    EXPECT_EQ(stats.pending, 20);
    EXPECT_EQ(stats.synced, 100);
    EXPECT_EQ(stats.total, 120);
}

TEST(Outbox, ABatchFailingThreeTimesThenSucceedingKeepsItsHistory)
{
    // The clock stands still at a known UTC time, which lets the stamps below be compared as exact
    // text.
    auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 2), QTime(10, 0), Qt::UTC));
    ScopedClock scoped(clock);
    TestDatabase db;
    db->enqueue_sync_event("clock_in", 7, sample_payload(7));
    db->enqueue_sync_event("clock_out", 7, sample_payload(7));
    // The two events just queued are the first rows of a new table, so their ids are 1 and 2.
    const std::vector<std::int64_t> batch{1, 2};
    for (int attempt = 0; attempt < 3; ++attempt)
        db->mark_sync_events_failed(batch, "HTTP 503 attempt " + std::to_string(attempt));
    // The attempts are numbered 0 to 2 and each message replaces the one before, so only the last
    // is left.
    EXPECT_EQ(db.scalar("SELECT error_message FROM cloud_sync_queue WHERE id = 2"), "HTTP 503 attempt 2");
    EXPECT_EQ(db->get_pending_sync_events()->size(), 2u); // still pending, same order
    // A failed mark raises the retry count by one and leaves the event pending, so it is offered
    // again.
    EXPECT_EQ(db->get_pending_sync_events()->at(0).retry_count, 3);

    // Success clears the error text and sets the status and stamp, but the retry count stays at 3
    // as a trace of the failures.
    db->mark_sync_events_completed(batch);
    for (const char* id : {"1", "2"}) {
        SCOPED_TRACE(id);
        const std::string where = std::string(" FROM cloud_sync_queue WHERE id = ") + id;
        EXPECT_EQ(db.scalar("SELECT status" + where), "synced");
        EXPECT_EQ(db.scalar("SELECT retry_count" + where), "3");
        EXPECT_EQ(db.scalar("SELECT error_message" + where), "");
        EXPECT_EQ(db.scalar("SELECT synced_at" + where), "2026-12-02T10:00:00.000000+00:00");
    }
    // The same moment is kept in a setting as well as on the rows, and the queue statistics report
    // it too.
    EXPECT_EQ(db->get_setting("cloud_last_synced_at"), "2026-12-02T10:00:00.000000+00:00");
    EXPECT_EQ(db->get_sync_queue_stats()->last_synced_at, "2026-12-02T10:00:00.000000+00:00");
}

TEST(Outbox, FailureMessagesAreCutTo250Characters)
{
    TestDatabase db;
    db->enqueue_sync_event("clock_in", 1, sample_payload(1));
    db->mark_sync_events_failed({1}, std::string(400, 'x'));
    EXPECT_EQ(db.scalar("SELECT length(error_message) FROM cloud_sync_queue"), "250");

    // Characters, not bytes: a multi-byte character is never split.
    std::string wide;
    // Each é takes two bytes, so the text is 300 characters and 600 bytes long. The cut at 250
    // characters leaves 500 bytes, while a cut at 250 bytes would keep only 125 characters.
    for (int i = 0; i < 300; ++i)
        wide += "\xC3\xA9"; // é
    db->mark_sync_events_failed({1}, wide);
    EXPECT_EQ(db.scalar("SELECT error_message FROM cloud_sync_queue"), wide.substr(0, 500));
}

TEST(Outbox, PayloadIsCompactOrderedAndAsciiEscaped)
{
    TestDatabase db;
    nlohmann::ordered_json payload;
    payload["employee_id"] = 3;
    payload["date"] = "2026-12-02";
    payload["camera_name"] = "摄像头 \"A\" 🚪";
    payload["zone_name"] = "General";
    db->enqueue_sync_event("clock_in", 9, payload);
    // The keys appear in insertion order. Sorted keys would put camera_name first.
    EXPECT_EQ(db.scalar("SELECT payload FROM cloud_sync_queue"),
              R"({"employee_id":3,"date":"2026-12-02","camera_name":"\u6444\u50cf\u5934 \"A\" \ud83d\udeaa","zone_name":"General"})");
    const auto events = db->get_pending_sync_events().value();
    ASSERT_EQ(events.size(), 1u);
    // Parsing undoes the escapes, so the reader gets the original text back.
    EXPECT_EQ(events[0].payload["camera_name"], "摄像头 \"A\" 🚪");
    EXPECT_EQ(events[0].event_type, "clock_in");
    EXPECT_EQ(events[0].entity_id, 9);
    EXPECT_FALSE(events[0].created_at.empty());
}

TEST(Outbox, AStoredPayloadThatDoesNotParseIsHandedOverAsText)
{
    TestDatabase db;
    // Plain SQL is needed here because enqueueing serialises a JSON value and so would not store
    // broken text.
    Statement(db->get_connection(), "INSERT INTO cloud_sync_queue (event_type, entity_id, payload) VALUES (?, ?, ?)")
        .bind_all("clock_in", 1, "{not json")
        .run();
    const auto events = db->get_pending_sync_events().value();
    ASSERT_EQ(events.size(), 1u);
    // The event still comes out of the queue, with its payload as a JSON string. A consumer must
    // therefore not assume that a payload is an object.
    EXPECT_TRUE(events[0].payload.is_string());
    EXPECT_EQ(events[0].payload.get<std::string>(), "{not json");
}

TEST(Outbox, EmptyQueueAndEmptyBatchesAreHarmless)
{
    TestDatabase db;
    // An empty batch counts as success, since there was nothing to mark.
    EXPECT_TRUE(db->mark_sync_events_completed({}));
    EXPECT_TRUE(db->mark_sync_events_failed({}, "ignored"));
    const auto stats = db->get_sync_queue_stats().value();
    EXPECT_EQ(stats.pending, 0);
    EXPECT_EQ(stats.synced, 0);
    EXPECT_EQ(stats.total, 0);
    EXPECT_EQ(stats.last_synced_at, "");
    EXPECT_EQ(stats.last_backup_at, "");
    // The fallback "unset" would come back if the key were missing, so the empty result shows a
    // key that exists and is still blank.
    EXPECT_EQ(db->get_setting("cloud_last_synced_at", "unset"), ""); // the completed call did not write it
}

// An unreadable outbox is not an empty one, and a batch that could not be
// marked is not marked: the caller hears of both.
TEST(Outbox, FailuresAreReportedNotThrown)
{
    TestDatabase db;
    // Without the table, the queue calls below fail inside SQLite.
    exec_sql(db->get_connection(), "DROP TABLE cloud_sync_queue");
    // The failures are logged to standard output, so the capture has to start before the first
    // failing call.
    testing::internal::CaptureStdout();
    // An enqueue reports failure as -1, which cannot be mistaken for the ids of a new queue, as
    // they start at 1.
    EXPECT_EQ(db->enqueue_sync_event("clock_in", 1, sample_payload(1)), -1);
    // An absent result means the read failed. An empty queue would give a present but empty list.
    EXPECT_FALSE(db->get_pending_sync_events().has_value());
    EXPECT_FALSE(db->mark_sync_events_completed({1}));
    EXPECT_FALSE(db->mark_sync_events_failed({1}, "x"));
    EXPECT_FALSE(db->get_sync_queue_stats().has_value());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[DatabaseManager] Failed to enqueue sync event: "), std::string::npos);
    EXPECT_NE(output.find("[DatabaseManager] Failed to mark sync events completed: "), std::string::npos);
    EXPECT_NE(output.find("[DatabaseManager] Failed to mark sync events failed: "), std::string::npos);
}

TEST(Outbox, AMarkTheDatabaseRefusesLeavesTheBatchPendingAndSaysSo)
{
    TestDatabase db;
    db->enqueue_sync_event("clock_in", 1, sample_payload(1));
    // The trigger aborts updates of the queue, while reads and inserts still work. That makes
    // marking fail on a table that can still be inspected afterwards.
    exec_sql(db->get_connection(), "CREATE TRIGGER refuse_marks BEFORE UPDATE ON cloud_sync_queue "
                                   "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(db->mark_sync_events_completed({1}));
    EXPECT_FALSE(db->mark_sync_events_failed({1}, "HTTP 500"));
    // Ends the capture and drops the log text, which this test does not check.
    testing::internal::GetCapturedStdout();
    // Neither call left a trace: the status did not move to synced and the failed mark did not
    // raise the retry count.
    EXPECT_EQ(db.scalar("SELECT status || '/' || retry_count FROM cloud_sync_queue"), "pending/0");
    EXPECT_EQ(db->get_setting("cloud_last_synced_at"), ""); // the stamp went with the rolled-back batch
}

} // namespace
} // namespace qv::test
