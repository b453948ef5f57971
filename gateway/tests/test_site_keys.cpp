// A site's key rotated or the site disabled with the gateway program's own
// commands: the old key is refused at once, the new one syncs, and a disabled
// site is refused with 403 on every route a site uses.

#include "gateway_fixture.h"
#include "gateway_process.h"

#include <regex>

namespace qv::gateway::test {
namespace {

// What a command printed after "label: ".
std::string printed(const std::string& output, const std::string& label)
{
    std::smatch found;
    return std::regex_search(output, found, std::regex(label + ": (\\S+)")) ? found[1].str() : "";
}

TEST_F(GatewayTest, ARotatedKeyReplacesTheOldOneAndADisabledSiteIsRefusedEverywhere)
{
    start_gateway();
    const Site old_key = add_site("SITE-A");
    const Site bystander = add_site("SITE-B");
    ASSERT_EQ(post_batch(old_key, batch(old_key, 1, 2))->status, 200);

    const CommandResult rotated = gateway_command({"rotate-site-key", "SITE-A"}, conninfo_);
    ASSERT_EQ(rotated.status, 0) << rotated.output;
    EXPECT_EQ(printed(rotated.output, "tenant"), "SITE-A");
    const Site new_key{"SITE-A", printed(rotated.output, "api key")};
    ASSERT_EQ(new_key.key.rfind("qvk_", 0), 0u) << rotated.output;
    EXPECT_EQ(post_batch(old_key, batch(old_key, 3, 2))->status, 401);
    const protocol::SyncAnswer synced = sent(post_batch(new_key, batch(new_key, 3, 2)));
    EXPECT_EQ(synced.accepted_ids, (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(count("SELECT count(*) FROM events WHERE tenant_id = 'SITE-A'"), 4);
    EXPECT_NE(gateway_command({"rotate-site-key", "SITE-Z"}, conninfo_).status, 0);

    const CommandResult disabled = gateway_command({"disable-site", "SITE-A"}, conninfo_);
    ASSERT_EQ(disabled.status, 0) << disabled.output;
    EXPECT_NE(gateway_command({"disable-site", "SITE-Z"}, conninfo_).status, 0);
    httplib::Client client("127.0.0.1", gateways_.front()->port());
    const auto headers = [](const Site& site) {
        return httplib::Headers{{"X-Tenant-ID", site.tenant}, {"Authorization", "Bearer " + site.key}};
    };
    struct Route {
        const char* name;
        std::function<httplib::Result(const Site&)> send;
    };
    const std::string token = "gAAAAA" + std::string(100, 'A');
    const Route routes[] = {
        {"health", [&](const Site& s) { return client.Get("/api/v1/tenant/health", headers(s)); }},
        {"attendance", [&](const Site& s) { return post_batch(s, batch(s, 5, 1)); }},
        {"audit", [&](const Site& s) { return post_batch(s, golden_batch("audit_batch.json", s), 0, "/sync/audit"); }},
        {"backup", [&](const Site& s) {
             return client.Post("/api/v1/sync/backup", headers(s), token, "application/octet-stream");
         }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        const auto refused = route.send(new_key);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403) << refused->body;
        EXPECT_EQ(route.send(old_key)->status, 401); // a wrong key is still just a wrong key
        const auto served = route.send(bystander);
        ASSERT_TRUE(served);
        EXPECT_LT(served->status, 300) << served->body;
    }
    EXPECT_EQ(count("SELECT count(*) FROM events WHERE tenant_id = 'SITE-A'"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM backups WHERE tenant_id = 'SITE-A'"), 0);
    // The head office still sees the site, marked disabled.
    const auto sites = admin_get("/admin/api/sites");
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0]["backlog"], "disabled");
}

} // namespace
} // namespace qv::gateway::test
