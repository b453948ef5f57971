// What anyone may send before logging in: every route reads at most its own
// limit, and a body far past it is refused on its headers alone, before a
// byte of it is read. Measured on the real program's memory.

#include "gateway_fixture.h"
#include "gateway_process.h"

namespace qv::gateway::test {
namespace {

TEST_F(GatewayTest, A300MegabyteBodyIsRefusedBeforeItIsRead)
{
    GatewayProcess gateway(conninfo_, backup_dir_);
    ASSERT_TRUE(gateway.listening());
    struct Case {
        const char* path;
        bool chunked; // no length announced: the route stops reading at its limit
        int status;
    };
    const Case cases[] = {
        {"/admin/login", false, 413},
        {"/admin/login", true, 413},
        {"/no/such/path", false, 413},
        {"/no/such/path", true, 404}, // answered without reading the body at all
        {"/admin/logout", false, 413},
        {"/api/v1/sync/attendance", false, 413},
    };
    const std::uint64_t body = 300ULL * 1024 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.chunked ? " (chunked)" : ""));
        const std::int64_t before = resident_kib(gateway.pid());
        reset_peak_memory(gateway.pid());
        std::uint64_t sent = 0;
        EXPECT_EQ(post_streamed(gateway.port(), c.path, body, c.chunked, sent), c.status);
        const std::int64_t growth = peak_resident_kib(gateway.pid()) - before;
        std::printf("[ measure  ] %s%s: answered after %llu KiB sent, gateway memory +%lld KiB\n", c.path,
                    c.chunked ? " (chunked)" : "", static_cast<unsigned long long>(sent / 1024),
                    static_cast<long long>(growth));
        EXPECT_LT(growth, 10 * 1024);
        EXPECT_LT(sent, body / 10); // the answer came long before the body could have been read
    }
    // The gateway still serves.
    httplib::Client client("127.0.0.1", gateway.port());
    const auto health = client.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

TEST_F(GatewayTest, EachRouteReadsUpToItsOwnLimit)
{
    GatewayOptions options;
    options.max_small_body_bytes = 1024;
    auto& gateway = start_gateway(options);
    const Site site = add_site("SITE-A");
    httplib::Client client("127.0.0.1", gateway.port());
    const std::string padded_login = R"({"key": "qva_wrong", "padding": ")" + std::string(2000, 'x') + "\"}";
    struct Case {
        const char* name;
        std::function<httplib::Result()> send;
        int status;
    };
    const Case cases[] = {
        {"a login within the small limit", [&] { return client.Post("/admin/login", R"({"key": "qva_wrong"})",
                                                                    "application/json"); }, 401},
        {"a login past it", [&] { return client.Post("/admin/login", padded_login, "application/json"); }, 413},
        {"a batch past the small limit but within its own",
         [&] { return post_batch(site, batch(site, 1, 20)); }, 200},
        {"an unknown path", [&] { return client.Post("/admin/api/sites", "{}", "application/json"); }, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = c.send();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body.substr(0, 200);
    }
}

} // namespace
} // namespace qv::gateway::test
