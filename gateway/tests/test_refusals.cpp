// One bad event inside an otherwise good batch: the others are stored, the bad
// one comes back in "refused" with its reason, and the gateway lives on.

#include "gateway_fixture.h"

#include "protocol/envelope.h"
#include "protocol/limits.h"

#include <functional>

namespace qv::gateway::test {
namespace {

std::string deep_value(int levels)
{
    return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']');
}

struct BadEvent {
    const char* name;
    std::function<void(nlohmann::json& batch, nlohmann::json& event)> change;
    const char* reason; // nullptr: every event is good
};

TEST_F(GatewayTest, EachBadEventIsRefusedAloneAndTheRestOfItsBatchIsStored)
{
    auto& gateway = start_gateway();
    const std::string deep_marker = "@deep@";
    const BadEvent cases[] = {
        {"a name holding U+0000", [](auto&, auto& e) { e["payload"]["camera_name"] = std::string("Ga\0te", 5); },
         "U+0000"},
        {"batch_size above 2^31", [](auto& b, auto&) { b["batch_size"] = 4294967296LL; }, nullptr},
        {"batch_size that is no number", [](auto& b, auto&) { b["batch_size"] = "fifty"; }, nullptr},
        {"a payload nested 100,000 levels deep", [&](auto&, auto& e) { e["payload"]["extra"] = deep_marker; },
         "nested deeper than 16 levels"},
        {"an employee id that is text", [](auto&, auto& e) { e["payload"]["employee_id"] = "7"; },
         "employee_id must be a whole number"},
        {"an employee id past 2^53", [](auto&, auto& e) { e["payload"]["employee_id"] = 9007199254740992LL; },
         "employee_id must be a whole number"},
        {"a retry count past 2^53", [](auto&, auto& e) { e["retry_count"] = 9007199254740992ULL; },
         "retry_count must be a whole number"},
        {"a retry count of 2^53 - 1 (past PostgreSQL's integer)",
         [](auto&, auto& e) { e["retry_count"] = protocol::kMaxInteger; }, nullptr},
        {"an unknown event type", [](auto&, auto& e) { e["event_type"] = "clock_sideways"; }, "unknown event type"},
        {"a payload that is not an object", [](auto&, auto& e) { e["payload"] = "raw text"; },
         "payload: the payload is not a JSON object"},
        {"a 4 MiB name", [](auto&, auto& e) { e["payload"]["camera_name"] = std::string(4 << 20, 'x'); },
         "camera_name is longer than 256 characters"},
        {"an event without an id", [](auto&, auto& e) { e.erase("id"); }, "id is missing"},
        {"an id that is text", [](auto&, auto& e) { e["id"] = "2"; }, "id must be a whole number"},
        {"a created_at that is no time", [](auto&, auto& e) { e["created_at"] = "yesterday"; }, "created_at must be"},
        {"an event uid in upper case",
         [](auto&, auto& e) { e["event_uid"] = "3F2B8C1E-9A4D-4E7B-8C21-5D6F7A8B9C0D"; }, "event_uid must be a UUID"},
    };
    int n = 0;
    for (const BadEvent& c : cases) {
        SCOPED_TRACE(c.name);
        const Site site = add_site("BAD-" + std::to_string(++n));
        nlohmann::json body = batch(site, 1, 3);
        c.change(body, body["events"][1]);
        std::string text = body.dump();
        if (const auto at = text.find('"' + deep_marker + '"'); at != std::string::npos)
            text.replace(at, deep_marker.size() + 2, deep_value(100000));
        const auto result = post_raw("/sync/attendance", site, text);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body.substr(0, 300);
        const auto answer = protocol::parse_sync_answer(result->body);
        ASSERT_TRUE(answer);
        const std::string rows = "SELECT count(*) FROM events WHERE tenant_id = '" + site.tenant + "'";
        if (!c.reason) {
            EXPECT_EQ(answer->accepted_ids, (std::vector<std::int64_t>{1, 2, 3}));
            EXPECT_TRUE(answer->refused.empty());
            EXPECT_EQ(count(rows), 3);
        } else {
            EXPECT_EQ(answer->accepted_ids, (std::vector<std::int64_t>{1, 3}));
            // Read as sent: a site's reader keeps only refusals that name an id it can match.
            const auto refused = nlohmann::json::parse(result->body)["refused"];
            ASSERT_EQ(refused.size(), 1u);
            const bool has_id = body["events"][1].contains("id") && body["events"][1]["id"].is_number();
            EXPECT_EQ(refused[0]["id"], has_id ? 2 : 0);
            EXPECT_NE(refused[0]["reason"].get<std::string>().find(c.reason), std::string::npos) << refused[0];
            EXPECT_EQ(count(rows), 2);
        }
        // Never the number the site claims: the count of events it sent.
        EXPECT_EQ(scalar("SELECT last_batch_size FROM tenants WHERE tenant_id = '" + site.tenant + "'"), "3");
        httplib::Client client("127.0.0.1", gateway.port());
        const auto health = client.Get("/healthz");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 200);
    }
}

TEST_F(GatewayTest, AnEventPostgresRefusesIsRefusedAloneAndTheRestOfItsBatchIsStoredInOrder)
{
    start_gateway();
    const Site site = add_site("PG-REFUSES");
    // Stands for any value the contract lets through and the database does not take.
    execute("ALTER TABLE events ADD CONSTRAINT no_jammed CHECK (status <> 'Jammed')");
    nlohmann::json body = batch(site, 1, 5);
    body["events"][1]["payload"]["status"] = "Jammed";
    body["events"][3]["payload"]["status"] = "Jammed";
    const auto result = post_batch(site, body);
    ASSERT_EQ(result->status, 200) << result->body;
    const auto answer = protocol::parse_sync_answer(result->body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->accepted_ids, (std::vector<std::int64_t>{1, 3, 5}));
    ASSERT_EQ(answer->refused.size(), 2u);
    EXPECT_EQ(answer->refused[0].id, 2);
    EXPECT_EQ(answer->refused[0].event_uid, event_uid(site.tenant, 1, 2));
    EXPECT_EQ(answer->refused[0].reason.rfind("the database refused the event: ", 0), 0u) << answer->refused[0].reason;
    EXPECT_EQ(answer->inserted, 3);
    EXPECT_EQ(scalar("SELECT string_agg(event_id::text, ',' ORDER BY seq) FROM events"), "1,3,5");

    // Once the database takes them, the site's repeat stores only the two.
    execute("ALTER TABLE events DROP CONSTRAINT no_jammed");
    const auto again = protocol::parse_sync_answer(post_batch(site, body)->body);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->accepted_ids.size(), 5u);
    EXPECT_EQ(again->inserted, 2);
    EXPECT_EQ(again->duplicates, 3);
    EXPECT_EQ(count("SELECT count(*) FROM events"), 5);
}

} // namespace
} // namespace qv::gateway::test
