// The contract's golden batches against the real gateway, the trail's own
// path, one person across sites by the employee code, and each event on its
// site's own clock.

#include "gateway_fixture.h"

#include "protocol/envelope.h"

namespace qv::gateway::test {
namespace {

// Posts golden and generated batches to a running gateway, then checks the per-event answers, the
// stored rows and what the admin queries return. Events are accepted or refused one by one inside
// an answer, so the tests compare id lists and not only a status. Batches are edited as JSON
// before sending, which lets a test change one field, such as a code, zone or moment, and leave
// the rest valid.
TEST_F(GatewayTest, TheGoldenBatchesAreAcceptedOnTheirPathsAndTheAuditPathTakesOnlyTrailEvents)
{
    start_gateway();
    const Site site = add_site("SITE-NORTH");
    const auto attendance = golden_batch("attendance_batch.json", site);
    const auto audit = golden_batch("audit_batch.json", site);

    const protocol::SyncAnswer clock_events_on_audit = sent(post_batch(site, attendance, 0, "/sync/audit"));
    EXPECT_TRUE(clock_events_on_audit.accepted_ids.empty());
    ASSERT_EQ(clock_events_on_audit.refused.size(), 2u);
    EXPECT_EQ(clock_events_on_audit.refused[0].reason, "clock_in events travel on /sync/attendance");
    // Nothing may be kept from the refused batch; the same events are sent again next, on their
    // proper path, and must be accepted there.
    EXPECT_EQ(count("SELECT count(*) FROM events"), 0);

    EXPECT_EQ(sent(post_batch(site, attendance)).accepted_ids, (std::vector<std::int64_t>{41, 42}));
    const protocol::SyncAnswer trail = sent(post_batch(site, audit, 0, "/sync/audit"));
    EXPECT_EQ(trail.accepted_ids, (std::vector<std::int64_t>{43}));
    EXPECT_EQ(trail.inserted, 1);
    EXPECT_EQ(scalar("SELECT string_agg(event_type || ':' || event_uid, ',' ORDER BY event_id) FROM events"),
              "clock_in:3f2b8c1e-9a4d-4e7b-8c21-5d6f7a8b9c0d,clock_out:a0e1c2d3-b4f5-4617-8899-aabbccddeeff,"
              "admin_change:0c9d8e7f-6a5b-4c3d-9e2f-1a0b9c8d7e6f");
    EXPECT_EQ(scalar("SELECT employee_code FROM events WHERE event_id = 41"), "EMP-0007");
}

TEST_F(GatewayTest, ThePersonViewFindsOnePersonByCodeAcrossSitesNeverBySiteRowId)
{
    start_gateway();
    const Site north = add_site("SITE-NORTH");
    const Site south = add_site("SITE-SOUTH");
    // Local row 7 is another person at each site; the same person (code C-1) works at both.
    const auto at = [](const Site& site, std::int64_t id, std::int64_t row, const std::string& code) {
        // One event per batch, with its row id and code overwritten, so each call places one
        // chosen person at one site.
        nlohmann::json body = batch(site, id, 1);
        body["events"][0]["payload"]["employee_id"] = row;
        body["events"][0]["payload"]["employee_code"] = code;
        return body;
    };
    sent(post_batch(north, at(north, 1, 7, "N-7")));
    sent(post_batch(north, at(north, 2, 3, "C-1")));
    sent(post_batch(south, at(south, 1, 7, "S-7")));
    sent(post_batch(south, at(south, 2, 9, "C-1")));
    nlohmann::json older = golden_batch("legacy_batch.json", north); // row 7, no code
    for (auto& event : older["events"])
        event["id"] = event["id"].get<int>() + 10;
    sent(post_batch(north, older));

    // The older events share row 7 with N-7 but carry no code, so they must not add a second entry
    // here.
    const auto n7 = admin_get("/admin/api/person?code=N-7");
    ASSERT_EQ(n7.size(), 1u) << n7.dump();
    EXPECT_EQ(n7[0]["tenant_id"], "SITE-NORTH");
    EXPECT_EQ(n7[0]["employee_code"], "N-7");
    const auto c1 = admin_get("/admin/api/person?code=C-1");
    ASSERT_EQ(c1.size(), 2u);
    // One entry per site in no promised order, so the two are only required to differ.
    EXPECT_NE(c1[0]["tenant_id"], c1[1]["tenant_id"]);
    // 7 is a row id at both sites but nobody's code. An empty code must not match the events
    // stored without one, and employee_id is no way to search.
    EXPECT_EQ(admin_get("/admin/api/person?code=7").size(), 0u);
    EXPECT_EQ(admin_get("/admin/api/person?code=").size(), 0u);
    EXPECT_EQ(admin_get("/admin/api/person?employee_id=7").size(), 0u);
}

TEST_F(GatewayTest, EachEventIsShownOnItsSitesClockAndCountsOnTheSitesOwnDay)
{
    start_gateway();
    const Site berlin = add_site("SITE-BERLIN");
    const Site elsewhere = add_site("SITE-ELSEWHERE");
    nlohmann::json body = golden_batch("attendance_batch.json", berlin);
    // 00:30 on the 19th in Berlin is still the 18th in UTC.
    body["events"][1] = body["events"][0];
    // The copy needs its own id and uid; under the first event's uid its changed content would be
    // refused.
    body["events"][1]["id"] = 43;
    body["events"][1]["event_uid"] = event_uid(berlin.tenant, 1, 43);
    body["events"][1]["payload"]["date"] = "2026-12-19";
    body["events"][1]["payload"]["first_seen"] = "00:30:00";
    body["events"][1]["payload"]["occurred_at"] = "2026-12-19T00:30:00.000+01:00";
    body["events"][1]["created_at"] = "2026-12-18 23:30:00";
    sent(post_batch(berlin, body));
    // A zone PostgreSQL does not know keeps the offset the site sent.
    nlohmann::json unknown = golden_batch("attendance_batch.json", elsewhere);
    unknown["events"].erase(1);
    unknown["events"][0]["payload"]["time_zone"] = "Mars/Olympus_Mons";
    // This moment is 18:29:59.600 in UTC, and the site's clock must still show 23:59:59.
    unknown["events"][0]["payload"]["occurred_at"] = "2026-12-18T23:59:59.600+05:30";
    sent(post_batch(elsewhere, unknown));

    const auto day18 = admin_get("/admin/api/clock-ins?date=2026-12-18");
    ASSERT_EQ(day18.size(), 2u) << day18.dump();
    EXPECT_EQ(day18[0]["site_time"], "2026-12-18 23:59:59 Europe/Berlin");
    EXPECT_EQ(day18[0]["employee_code"], "EMP-0007");
    EXPECT_NE(day18[0]["received_site_time"].get<std::string>().find(" Europe/Berlin"), std::string::npos);
    // The fraction is cut off, not rounded: 23:59:59.600 rounded up would show midnight of the
    // 19th.
    EXPECT_EQ(day18[1]["site_time"], "2026-12-18 23:59:59 UTC+05:30");
    EXPECT_NE(day18[1]["received_site_time"].get<std::string>().find(" UTC+05:30"), std::string::npos);
    const auto day19 = admin_get("/admin/api/clock-ins?date=2026-12-19");
    ASSERT_EQ(day19.size(), 1u);
    EXPECT_EQ(day19[0]["site_time"], "2026-12-19 00:30:00 Europe/Berlin");
    // The unknown zone is stored as NULL, and the label is then built from the offset, as in
    // UTC+05:30. Both Berlin events keep their zone, so exactly one row matches.
    EXPECT_EQ(count("SELECT count(*) FROM events WHERE site_time_zone IS NULL"), 1);
}

} // namespace
} // namespace qv::gateway::test
