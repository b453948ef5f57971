// Event batches as the workstations send them: stored once in each site's
// order, answered with the accepted ids, refused as a whole when the request
// cannot be trusted, and served across instances and database restarts.

#include "gateway_fixture.h"

#include "protocol/limits.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace qv::gateway::test {
namespace {

std::vector<std::int64_t> accepted_ids(const httplib::Result& result)
{
    return nlohmann::json::parse(result->body)["accepted_ids"].get<std::vector<std::int64_t>>();
}

TEST_F(GatewayTest, ABatchIsStoredOnceInTheSitesOrderAndARepeatChangesNothing)
{
    start_gateway();
    const Site site = add_site("SITE-A");
    const Site other = add_site("SITE-B");
    auto first = post_batch(site, batch(site, 1, 50));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;
    const auto answer = nlohmann::json::parse(first->body);
    EXPECT_EQ(answer["inserted"], 50);
    EXPECT_EQ(accepted_ids(first).size(), 50u);
    EXPECT_EQ(accepted_ids(first).front(), 1);

    // The same ids from another site are other events; the repeat (overlapping the next batch) stores only new ones.
    ASSERT_EQ(post_batch(other, batch(other, 1, 10))->status, 200);
    auto repeat = post_batch(site, batch(site, 41, 20));
    ASSERT_EQ(repeat->status, 200);
    EXPECT_EQ(nlohmann::json::parse(repeat->body)["duplicates"], 10);
    EXPECT_EQ(accepted_ids(repeat).size(), 20u);
    ASSERT_EQ(post_batch(site, batch(site, 1, 50))->status, 200);

    EXPECT_EQ(count("SELECT count(*) FROM events WHERE tenant_id = 'SITE-A'"), 60);
    EXPECT_EQ(count("SELECT count(*) FROM events WHERE tenant_id = 'SITE-B'"), 10);
    // Arrival order matches each site's own order.
    EXPECT_EQ(count("SELECT count(*) FROM (SELECT event_id, lag(event_id) OVER (PARTITION BY tenant_id ORDER BY seq) "
                    "AS previous FROM events) o WHERE previous IS NOT NULL AND previous >= event_id"),
              0);
    EXPECT_EQ(scalar("SELECT employee_code FROM events WHERE tenant_id = 'SITE-A' AND event_id = 7"), "EMP7");
}

TEST_F(GatewayTest, EventsKeepTheSitesTimeAndGetTheGatewaysReceiptTime)
{
    start_gateway();
    const Site site = add_site("SKEWED");
    // A site whose clock runs two days ahead, and one that sends an explicit offset.
    ASSERT_EQ(post_batch(site, batch(site, 1, 1, "2099-01-01 10:00:00"))->status, 200);
    ASSERT_EQ(post_batch(site, batch(site, 2, 1, "2026-03-02T09:30:00+02:00"))->status, 200);
    EXPECT_EQ(scalar("SELECT created_at_text FROM events WHERE event_id = 1"), "2099-01-01 10:00:00");
    EXPECT_EQ(scalar("SELECT to_char(site_time AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') FROM events WHERE event_id = 2"),
              "2026-03-02 07:30");
    EXPECT_EQ(count("SELECT count(*) FROM events WHERE abs(extract(epoch FROM received_at - now())) < 60"), 2);
}

TEST_F(GatewayTest, AnEventThatCannotBeStoredIsLeftOutOfTheAcceptedIds)
{
    start_gateway();
    const Site site = add_site("PARTIAL");
    nlohmann::json body = batch(site, 1, 3);
    body["events"][1]["created_at"] = "yesterday";
    const auto result = post_batch(site, body);
    ASSERT_EQ(result->status, 200);
    EXPECT_EQ(accepted_ids(result), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(nlohmann::json::parse(result->body)["refused"][0]["id"], 2);
    EXPECT_EQ(count("SELECT count(*) FROM events"), 2);
}

// Sends only the headers of a request announcing a body of the given size, then reads the status line.
int status_for_announced_body(int port, const Site& site, std::size_t size)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const std::string head = "POST /api/v1/sync/attendance HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Tenant-ID: " + site.tenant +
                             "\r\nAuthorization: Bearer " + site.key +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    (void)!write(fd, head.data(), head.size());
    char reply[512] = {};
    const ssize_t got = read(fd, reply, sizeof reply - 1);
    close(fd);
    return got > 12 ? std::atoi(reply + 9) : -1;
}

TEST_F(GatewayTest, UntrustedRequestsAreRefusedWithAClearStatusAndNothingIsWritten)
{
    auto& gateway = start_gateway();
    const Site site = add_site("SITE-A");
    const std::string good = batch(site, 1, 2).dump();
    const std::string too_many = batch(site, 1, int(protocol::kMaxEventsPerBatch) + 1).dump();
    const std::string too_deep = R"({"tenant_id": "SITE-A", "events": [], "x": )" + std::string(100000, '[') +
                                 std::string(100000, ']') + "}";
    struct Case {
        const char* name;
        Site as;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"a wrong key", {site.tenant, "qvk_wrong"}, good, 401},
        {"no key", {site.tenant, ""}, good, 401},
        {"an unknown tenant", {"SITE-Z", site.key}, good, 401},
        {"a tenant id that is not one", {"../etc", site.key}, good, 401},
        {"malformed JSON", site, good.substr(0, good.size() / 2), 400},
        {"a JSON array", site, "[1, 2]", 400},
        {"another tenant in the body", site, batch({"SITE-B", ""}, 1, 1).dump(), 400},
        {"more events than a batch holds", site, too_many, 413},
        {"a request nested 100,000 levels deep outside its events", site, too_deep, 400},
        {"no events array", site, R"({"tenant_id": "SITE-A"})", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = post_raw("/sync/attendance", c.as, c.body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
        EXPECT_FALSE(nlohmann::json::parse(result->body)["error"].get<std::string>().empty());
    }
    EXPECT_EQ(status_for_announced_body(gateway.port(), site, 100 * 1024 * 1024), 413);
    // A body over the limit that is really sent is refused too.
    EXPECT_EQ(post_raw("/sync/attendance", site, std::string(protocol::kMaxBatchBytes + 1, ' '))->status, 413);
    EXPECT_EQ(post_raw("/sync/audit", site, std::string(protocol::kMaxBatchBytes + 1, ' '))->status, 413);
    EXPECT_EQ(count("SELECT count(*) FROM events"), 0);
    EXPECT_EQ(scalar("SELECT last_batch_at FROM tenants"), "");
    // The gateway still serves the site afterwards.
    EXPECT_EQ(post_batch(site, batch(site, 1, 2))->status, 200);
}

TEST_F(GatewayTest, ASecondSiteClaimingATenantIdWithAnotherKeyIsRefused)
{
    start_gateway();
    const Site first = add_site("SHARED-ID");
    ASSERT_EQ(post_batch(first, batch(first, 1, 5))->status, 200);
    EXPECT_THROW(add_site("SHARED-ID"), std::invalid_argument);
    const Site impostor{"SHARED-ID", "qvk_another_sites_key"};
    EXPECT_EQ(post_batch(impostor, batch(impostor, 1, 5, "2026-03-03 09:00:00"))->status, 401);
    EXPECT_EQ(post_batch(impostor, batch(impostor, 6, 5))->status, 401);
    EXPECT_EQ(count("SELECT count(*) FROM events"), 5);
    EXPECT_EQ(count("SELECT count(*) FROM events WHERE created_at_text <> '2026-03-02 08:00:00'"), 0);
}

TEST_F(GatewayTest, TwoInstancesOnOneDatabaseShareTheSitesAndStoreEveryEventOnce)
{
    auto& a = start_gateway();
    auto& b = start_gateway();
    std::vector<Site> sites;
    for (int i = 0; i < 6; ++i)
        sites.push_back(add_site("SITE-" + std::to_string(i)));
    std::atomic<int> failures{0};
    std::vector<std::thread> senders;
    for (std::size_t s = 0; s < sites.size(); ++s)
        senders.emplace_back([&, s] {
            // Half the sites talk to each instance; every fourth batch also goes to the other one.
            const int mine = s % 2 == 0 ? a.port() : b.port();
            const int theirs = s % 2 == 0 ? b.port() : a.port();
            for (int n = 0; n < 20; ++n) {
                const auto body = batch(sites[s], 1 + n * 50, 50);
                if (post_batch(sites[s], body, mine)->status != 200)
                    ++failures;
                if (n % 4 == 0 && post_batch(sites[s], body, theirs)->status != 200)
                    ++failures;
            }
        });
    for (auto& sender : senders)
        sender.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(count("SELECT count(*) FROM events"), 6 * 1000);
    EXPECT_EQ(count("SELECT count(DISTINCT (tenant_id, event_id)) FROM events"), 6 * 1000);
    EXPECT_EQ(count("SELECT count(*) FROM (SELECT event_id, lag(event_id) OVER (PARTITION BY tenant_id ORDER BY seq) "
                    "AS previous FROM events) o WHERE previous IS NOT NULL AND previous >= event_id"),
              0);
}

TEST_F(GatewayTest, APostgresRestartUnderLoadAnswers503ThenRecoversWithoutAGatewayRestart)
{
    start_gateway();
    const Site site = add_site("RESTART");
    std::atomic<bool> done{false};
    std::atomic<int> unavailable{0};
    std::atomic<int> other{0};
    std::atomic<int> next_batch{0};
    std::thread sender([&] {
        // Like a workstation: a batch is repeated until it is accepted.
        for (int n = 0; n < 400 && !done; ++n) {
            const auto body = batch(site, 1 + n * 5, 5);
            for (;;) {
                const auto result = post_batch(site, body);
                if (result && result->status == 200)
                    break;
                if (result && result->status == 503)
                    ++unavailable;
                else
                    ++other;
                std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a workstation's retry period, shortened
            }
            next_batch = n + 1;
        }
    });
    while (next_batch < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cluster().stop();
    while (unavailable == 0 && other == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cluster().start();
    const int at_restart = next_batch;
    while (next_batch < at_restart + 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done = true;
    sender.join();
    EXPECT_GT(unavailable, 0);
    EXPECT_EQ(other, 0);
    const int sent = next_batch;
    EXPECT_EQ(count("SELECT count(*) FROM events"), sent * 5);
    EXPECT_EQ(count("SELECT max(event_id) FROM events"), sent * 5);
}

} // namespace
} // namespace qv::gateway::test
