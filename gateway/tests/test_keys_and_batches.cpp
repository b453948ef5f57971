// Stored secrets and the reading of batches, without a server.

#include "batch_parser.h"
#include "key_hash.h"

#include <gtest/gtest.h>

namespace qv::gateway::test {
namespace {

TEST(KeyHash, StoredKeysMatchOnlyTheirKeyAndNeverHoldIt)
{
    const std::string key = random_secret("qvk_");
    EXPECT_EQ(key.size(), 47u);
    EXPECT_NE(key, random_secret("qvk_"));
    const std::string stored = hash_key(key);
    EXPECT_EQ(stored.rfind("sha256$1$", 0), 0u) << stored;
    EXPECT_EQ(stored.find(key.substr(4)), std::string::npos);
    EXPECT_TRUE(key_matches(key, stored));
    EXPECT_FALSE(key_matches(key + "x", stored));
    EXPECT_FALSE(key_matches("", stored));
    EXPECT_FALSE(is_legacy_hash(stored));
    EXPECT_NE(hash_key(key), hash_key(key)); // salted
    EXPECT_FALSE(key_matches(key, "sha256$1$zz$00"));
    EXPECT_FALSE(key_matches(key, "plain$" + key));
    EXPECT_FALSE(key_matches(key, ""));
}

TEST(BatchParser, SiteTimesAreReadStrictly)
{
    const auto utc_ms = [](const char* text) { return protocol::parse_outbox_time(text)->epoch_ms; };
    EXPECT_EQ(utc_ms("2026-03-02 08:15:00"), utc_ms("2026-03-02T08:15:00Z"));
    EXPECT_EQ(utc_ms("2026-03-02T08:15:00.250Z") - utc_ms("2026-03-02 08:15:00"), 250);
    EXPECT_EQ(utc_ms("2024-02-29T23:59:59-05:00") - utc_ms("2024-03-01 04:59:59"), 0);
    for (const char* bad : {"", "yesterday", "2026-13-01 00:00:00", "2026-02-30 00:00:00", "2025-02-29 10:00:00",
                            "2026-03-02 24:00:00", "2026-03-02 08:15", "2026-03-02 08:15:00; DROP TABLE events"})
        EXPECT_EQ(protocol::parse_outbox_time(bad), std::nullopt) << bad;
}

TEST(BatchParser, EachEventIsJudgedAloneAndTheBatchAsAWholeOnlyWhenItCannotBeRead)
{
    const auto batch = parse_batch(R"({"tenant_id": "S", "batch_size": 1e300, "events": [
        {"id": 3, "event_type": "clock_in", "created_at": "2026-03-02 08:00:00", "payload": {"employee_id": 1,
         "date": "2026-03-02", "first_seen": "09:00:00", "status": "On Time", "camera_name": "Gate", "zone_name": "",
         "occurred_at": "2026-03-02T09:00:00.000+01:00", "time_zone": "Europe/Berlin", "employee_code": "E-1"}},
        {"id": 3, "event_type": "clock_in", "created_at": "2026-03-02 08:00:00"},
        {"id": 4, "event_type": "clock_out", "created_at": "2026-03-02 17:00:00", "payload": "raw text"}]})",
                                   "S", protocol::SyncPath::Attendance);
    ASSERT_TRUE(batch.error.empty()) << batch.error;
    ASSERT_EQ(batch.events.size(), 1u);
    EXPECT_EQ(batch.events[0].employee_code, "E-1");
    EXPECT_EQ(batch.events[0].site_day, "2026-03-02");
    EXPECT_EQ(protocol::format_instant(batch.events[0].occurred), "2026-03-02T09:00:00.000+01:00");
    EXPECT_EQ(protocol::format_instant(batch.events[0].created), "2026-03-02T08:00:00.000+00:00");
    ASSERT_EQ(batch.refused.size(), 2u);
    EXPECT_EQ(batch.refused[0].id, 3);
    EXPECT_EQ(batch.refused[1].id, 4);
    EXPECT_EQ(parse_batch(R"({"tenant_id": "T", "events": []})", "S", protocol::SyncPath::Attendance).status, 400);
    EXPECT_EQ(parse_batch(R"({"events": {}})", "S", protocol::SyncPath::Audit).status, 400);
}

} // namespace
} // namespace qv::gateway::test
