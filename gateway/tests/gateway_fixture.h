#pragma once
// GatewayTest: a fresh database on the shared throw-away cluster and a
// gateway serving it on a free loopback port, with helpers to send what the
// workstations send and to read what reached PostgreSQL.

#include "gateway_server.h"
#include "gateway_store.h"
#include "pg_cluster.h"

#include "protocol/envelope.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace qv::gateway::test {

// The cluster every test of this program shares (started once).
PgCluster& cluster();

// The page's DOM in headless Chromium once its scripts settled; with a
// screenshot path, also a picture of it. `profile` is a fresh folder.
std::string headless_chromium(const std::string& url, const std::filesystem::path& profile,
                              const std::filesystem::path& screenshot = {});

// A copy of the head-office page in `folder`, for a gateway to serve, with one page more:
// test-login.html, the page itself plus a script that types `admin_key` into the login form as a
// person would and, once logged in, looks up the person named in its own #person= fragment.
// The key travels in a served file, never in an address.
std::filesystem::path page_with_login(const std::filesystem::path& folder, const std::string& admin_key);

// A batch's answer read as a site reads it; fails the test unless it is a readable 200.
protocol::SyncAnswer sent(const httplib::Result& result);

// One running gateway instance.
class RunningGateway {
public:
    RunningGateway(const std::string& conninfo, GatewayOptions options);
    ~RunningGateway();
    int port() const { return port_; }
    GatewayStore& store() { return store_; }

private:
    GatewayStore store_;
    GatewayServer server_;
    int port_ = -1;
    std::thread thread_;
};

struct Site {
    std::string tenant;
    std::string key;
};

class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts (another) gateway instance on this test's database.
    RunningGateway& start_gateway(GatewayOptions options = {});
    Site add_site(const std::string& tenant);

    // A batch as a workstation sends it: clock-ins first_id .. first_id + count - 1 of
    // persons "EMP<id>", each with a uid drawn from the site, the install and the id
    // (a reinstalled site is another install: its ids start again, its uids do not).
    static nlohmann::json batch(const Site& site, std::int64_t first_id, int count,
                                const std::string& created_at = "2026-03-02 08:00:00", int install = 1);
    static std::string event_uid(const std::string& tenant, int install, std::int64_t id);
    // A golden file of tests/contract, speaking for the given site.
    static nlohmann::json golden_batch(const std::string& file, const Site& site);
    httplib::Result post_batch(const Site& site, const nlohmann::json& body, int port = 0,
                               const std::string& path = "/sync/attendance");
    httplib::Result post_raw(const std::string& path, const Site& site, const std::string& body,
                             const std::string& content_type = "application/json", int port = 0);

    // A GET on the head-office API in a session of its own (it sets a new admin key); the answer's JSON.
    nlohmann::json admin_get(const std::string& path);

    // First column of the first row, as text ("" for NULL).
    std::string scalar(const std::string& sql);
    long long count(const std::string& sql) { return std::stoll(scalar(sql)); }
    void execute(const std::string& sql);

    std::string conninfo_;
    std::filesystem::path backup_dir_;
    std::vector<std::unique_ptr<RunningGateway>> gateways_;
};

} // namespace qv::gateway::test
