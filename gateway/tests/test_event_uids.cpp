// Events are stored once by their uid: a reinstalled site or one restored from
// a backup starts its outbox ids again and loses nothing; the same uid with other
// content is refused. Older workstations' events (no uid) stay deduplicated by id.

#include "gateway_fixture.h"

#include "protocol/envelope.h"

#include <atomic>

namespace qv::gateway::test {
namespace {

TEST_F(GatewayTest, AReinstalledSiteWhoseIdsStartAgainLosesNoEvent)
{
    start_gateway();
    const Site site = add_site("REINSTALLED");
    for (int install = 1; install <= 2; ++install)
        for (int first : {1, 51})
            EXPECT_EQ(sent(post_batch(site, batch(site, first, 50, "2026-03-02 08:00:00", install))).inserted, 50);
    EXPECT_EQ(count("SELECT count(*) FROM events"), 200);
    EXPECT_EQ(count("SELECT count(DISTINCT event_uid) FROM events"), 200);
    EXPECT_EQ(count("SELECT count(*) FROM events WHERE event_id = 1"), 2);
}

TEST_F(GatewayTest, ASiteRestoredFromABackupSendsIdsAgainWithNewUidsAndEveryEventIsStoredOnce)
{
    start_gateway();
    const Site site = add_site("RESTORED");
    sent(post_batch(site, batch(site, 1, 50)));
    sent(post_batch(site, batch(site, 51, 50)));
    // The backup held ids up to 40: the restored outbox writes 41.. again, as new events.
    const auto restored = batch(site, 41, 50, "2026-03-03 08:00:00", 2);
    const protocol::SyncAnswer first = sent(post_batch(site, restored));
    EXPECT_EQ(first.accepted_ids.size(), 50u);
    EXPECT_EQ(first.inserted, 50);
    // The restored site repeats its batch (the answer was lost): nothing new.
    const protocol::SyncAnswer repeat = sent(post_batch(site, restored));
    EXPECT_EQ(repeat.accepted_ids.size(), 50u);
    EXPECT_EQ(repeat.duplicates, 50);
    EXPECT_EQ(count("SELECT count(*) FROM events"), 150);
    EXPECT_EQ(count("SELECT count(*) FROM (SELECT event_uid FROM events GROUP BY event_uid HAVING count(*) > 1) d"), 0);
}

TEST_F(GatewayTest, TheSameUidSentToTwoInstancesAtOnceIsStoredOnceAndOtherContentUnderItIsRefused)
{
    auto& a = start_gateway();
    auto& b = start_gateway();
    const Site site = add_site("RACE");
    std::atomic<int> failures{0};
    for (int round = 0; round < 10; ++round) {
        const auto body = batch(site, 1 + round * 50, 50);
        std::thread other([&] {
            if (post_batch(site, body, b.port())->status != 200)
                ++failures;
        });
        if (post_batch(site, body, a.port())->status != 200)
            ++failures;
        other.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(count("SELECT count(*) FROM events"), 500);
    EXPECT_EQ(count("SELECT count(DISTINCT event_uid) FROM events"), 500);

    // Another event under a stored uid: refused with its reason, the stored one untouched.
    nlohmann::json changed = batch(site, 7, 2);
    changed["events"][0]["payload"]["status"] = "Late";
    const protocol::SyncAnswer answer = sent(post_batch(site, changed, b.port()));
    EXPECT_EQ(answer.accepted_ids, (std::vector<std::int64_t>{8}));
    ASSERT_EQ(answer.refused.size(), 1u);
    EXPECT_EQ(answer.refused[0].id, 7);
    EXPECT_EQ(answer.refused[0].reason,
              "event_uid " + event_uid(site.tenant, 1, 7) + " was stored before with other content");
    EXPECT_EQ(scalar("SELECT string_agg(status, ',') FROM events WHERE event_id = 7"), "On Time");
    // Another event type under it is refused too.
    nlohmann::json retyped = batch(site, 9, 1);
    retyped["events"][0]["event_type"] = "clock_out";
    retyped["events"][0]["payload"] = {{"employee_id", 9},         {"date", "2026-03-02"},
                                       {"check_out", "17:00:00"},  {"status", "Left"},
                                       {"total_active_seconds", 1}};
    EXPECT_EQ(sent(post_batch(site, retyped)).refused.size(), 1u);
    EXPECT_EQ(count("SELECT count(*) FROM events"), 500);
}

TEST_F(GatewayTest, OlderWorkstationsBatchesWithoutUidsAreStillAcceptedAndDeduplicatedById)
{
    start_gateway();
    const Site site = add_site("SITE-OLD");
    const nlohmann::json legacy = golden_batch("legacy_batch.json", site);
    const protocol::SyncAnswer first = sent(post_batch(site, legacy));
    EXPECT_EQ(first.accepted_ids, (std::vector<std::int64_t>{1, 2, 3})); // the trail event too, on this path
    EXPECT_EQ(first.inserted, 3);
    const protocol::SyncAnswer repeat = sent(post_batch(site, legacy));
    EXPECT_EQ(repeat.accepted_ids, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(repeat.duplicates, 3);
    // An id twice in one batch is stored and accepted once.
    nlohmann::json twice = legacy;
    twice["events"][1] = twice["events"][2];
    twice["events"][2]["id"] = 4;
    const protocol::SyncAnswer doubled = sent(post_batch(site, twice));
    EXPECT_EQ(doubled.accepted_ids, (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_EQ(doubled.inserted, 1);
    EXPECT_EQ(count("SELECT count(*) FROM events WHERE event_uid IS NULL"), 4);
    // The older events' moment is their outbox time read as UTC.
    EXPECT_EQ(scalar("SELECT site_clock(occurred_at, site_time_zone, site_utc_offset) FROM events WHERE event_id = 1"),
              "2026-03-02 08:00:12 UTC");
    // The same site upgraded: ids that older events used, now with uids, are new events.
    EXPECT_EQ(sent(post_batch(site, batch(site, 1, 3))).inserted, 3);
    EXPECT_EQ(count("SELECT count(*) FROM events"), 7);
}

TEST_F(GatewayTest, ADatabaseOfTheFirstSchemaKeepsItsEventsWhenInstancesUpgradeItAtOnce)
{
    {
        GatewayStore first(conninfo_, 2);
        first.migrate(1);
    }
    execute("INSERT INTO tenants (tenant_id, key_hash) VALUES ('SITE-OLD', 'x')");
    execute("INSERT INTO events (tenant_id, event_id, event_type, employee_id, payload, created_at_text, site_time) "
            "VALUES ('SITE-OLD', 1, 'clock_in', '7', '{\"employee_id\": 7, \"date\": \"2026-03-02\", "
            "\"status\": \"Present\"}', '2026-03-02 08:00:12', '2026-03-02 08:00:12+00')");
    std::atomic<int> failures{0};
    std::vector<std::thread> starting;
    for (int i = 0; i < 3; ++i)
        starting.emplace_back([&] {
            try {
                GatewayStore store(conninfo_, 2);
                store.migrate();
            } catch (const std::exception&) {
                ++failures;
            }
        });
    for (auto& thread : starting)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(scalar("SELECT string_agg(version::text, ',' ORDER BY version) FROM gateway_schema"), "1,2,3");
    EXPECT_EQ(scalar("SELECT site_day || ' ' || status || ' ' || (occurred_at = site_time) FROM events"),
              "2026-03-02 Present true");
    // The kept row still dedupes an older workstation's repeat of it.
    start_gateway();
    const Site fresh = add_site("SITE-NEW");
    execute("UPDATE tenants SET key_hash = (SELECT key_hash FROM tenants WHERE tenant_id = 'SITE-NEW') "
            "WHERE tenant_id = 'SITE-OLD'");
    const Site old{"SITE-OLD", fresh.key};
    const protocol::SyncAnswer answer = sent(post_batch(old, golden_batch("legacy_batch.json", old)));
    EXPECT_EQ(answer.accepted_ids, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(answer.inserted, 2);
    EXPECT_EQ(count("SELECT count(*) FROM events"), 3);
}

} // namespace
} // namespace qv::gateway::test
