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
    for (const std::string& stored : {hash_site_key(key), hash_admin_key(key)}) {
        EXPECT_EQ(stored.find(key.substr(4)), std::string::npos);
        EXPECT_TRUE(key_matches(key, stored));
        EXPECT_FALSE(key_matches(key + "x", stored));
        EXPECT_FALSE(key_matches("", stored));
    }
    EXPECT_NE(hash_site_key(key), hash_site_key(key)); // salted
    EXPECT_FALSE(key_matches(key, "sha256$1$zz$00"));
    EXPECT_FALSE(key_matches(key, "plain$" + key));
    EXPECT_FALSE(key_matches(key, ""));
}

TEST(BatchParser, SiteTimesAreReadStrictly)
{
    EXPECT_EQ(normalised_site_time("2026-03-02 08:15:00"), "2026-03-02T08:15:00+00:00");
    EXPECT_EQ(normalised_site_time("2026-03-02T08:15:00.250Z"), "2026-03-02T08:15:00.250+00:00");
    EXPECT_EQ(normalised_site_time("2024-02-29 23:59:59-05:00"), "2024-02-29T23:59:59-05:00");
    for (const char* bad : {"", "yesterday", "2026-13-01 00:00:00", "2026-02-30 00:00:00", "2025-02-29 10:00:00",
                            "2026-03-02 24:00:00", "2026-03-02 08:15", "2026-03-02 08:15:00; DROP TABLE events"})
        EXPECT_EQ(normalised_site_time(bad), std::nullopt) << bad;
}

TEST(BatchParser, RepeatedIdsInOneBatchAreStoredOnce)
{
    const auto batch = parse_batch(R"({"tenant_id": "S", "events": [
        {"id": 3, "event_type": "clock_in", "created_at": "2026-03-02 08:00:00", "payload": {"employee_id": "E1"}},
        {"id": 3, "event_type": "clock_in", "created_at": "2026-03-02 08:00:00"},
        {"id": 4, "event_type": "clock_out", "created_at": "2026-03-02 17:00:00", "payload": "raw text"}]})",
                                   "S");
    ASSERT_TRUE(batch.error.empty()) << batch.error;
    ASSERT_EQ(batch.events.size(), 2u);
    EXPECT_EQ(batch.events[0].payload["employee_id"], "E1");
    EXPECT_EQ(batch.events[1].payload, "raw text");
}

} // namespace
} // namespace qv::gateway::test
