#include "gateway_fixture.h"

#include <pqxx/pqxx>

#include <atomic>

namespace qv::gateway::test {

PgCluster& cluster()
{
    static PgCluster instance;
    return instance;
}

std::string headless_chromium(const std::string& url, const std::filesystem::path& profile,
                              const std::filesystem::path& screenshot)
{
    const std::string flags = "--headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                              "--disable-background-networking --disable-component-update --disable-sync "
                              "--disable-dev-shm-usage --user-data-dir=" +
                              profile.string() + " --window-size=1300,1000 --virtual-time-budget=10000 ";
    if (!screenshot.empty())
        run("timeout 60 chromium " + flags + "--screenshot=" + screenshot.string() + " '" + url + "' >/dev/null 2>&1");
    return output_of("timeout 60 chromium " + flags + "--dump-dom '" + url + "' 2>/dev/null");
}

RunningGateway::RunningGateway(const std::string& conninfo, GatewayOptions options)
    : store_(conninfo, options.threads), server_(store_, options)
{
    store_.migrate();
    port_ = server_.bind();
    if (port_ < 0)
        throw std::runtime_error("the gateway could not bind");
    thread_ = std::thread([this] { server_.serve(); });
}

RunningGateway::~RunningGateway()
{
    server_.stop();
    thread_.join();
}

void GatewayTest::SetUp()
{
    static std::atomic<int> next{0};
    const std::string name = "gw_" + std::to_string(getpid()) + "_" + std::to_string(next++);
    conninfo_ = cluster().create_database(name);
    backup_dir_ = std::filesystem::temp_directory_path() / ("qv-gateway-backups-" + name);
    std::filesystem::remove_all(backup_dir_);
    std::filesystem::create_directories(backup_dir_);
}

void GatewayTest::TearDown()
{
    gateways_.clear();
    std::filesystem::remove_all(backup_dir_);
}

RunningGateway& GatewayTest::start_gateway(GatewayOptions options)
{
    options.port = 0;
    if (options.backup_dir.empty())
        options.backup_dir = backup_dir_;
    options.threads = 8;
    gateways_.push_back(std::make_unique<RunningGateway>(conninfo_, options));
    return *gateways_.back();
}

Site GatewayTest::add_site(const std::string& tenant)
{
    return {tenant, gateways_.front()->store().add_site(tenant, "Site " + tenant)};
}

nlohmann::json GatewayTest::batch(const Site& site, std::int64_t first_id, int count, const std::string& created_at)
{
    nlohmann::json events = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        const std::int64_t id = first_id + i;
        events.push_back({{"id", id},
                          {"event_type", "clock_in"},
                          {"entity_id", id},
                          {"payload",
                           {{"employee_id", "EMP" + std::to_string(id)},
                            {"date", created_at.substr(0, 10)},
                            {"first_seen", created_at.substr(11)},
                            {"status", "On Time"},
                            {"camera_name", "Gate"},
                            {"zone_name", ""}}},
                          {"retry_count", 0},
                          {"created_at", created_at}});
    }
    return {{"tenant_id", site.tenant},
            {"client_timestamp", "2026-03-02T08:00:05.123456+00:00"},
            {"batch_size", count},
            {"events", events}};
}

httplib::Result GatewayTest::post_raw(const std::string& path, const Site& site, const std::string& body,
                                      const std::string& content_type, int port)
{
    httplib::Client client("127.0.0.1", port ? port : gateways_.front()->port());
    client.set_read_timeout(30);
    const httplib::Headers headers{{"X-Tenant-ID", site.tenant},
                                   {"Authorization", "Bearer " + site.key},
                                   {"User-Agent", "Quorvantel-Edge-Client/2.0"}};
    return client.Post(("/api/v1" + path).c_str(), headers, body, content_type.c_str());
}

httplib::Result GatewayTest::post_batch(const Site& site, const nlohmann::json& body, int port)
{
    return post_raw("/sync/attendance", site, body.dump(), "application/json", port);
}

std::string GatewayTest::scalar(const std::string& sql)
{
    pqxx::connection connection(conninfo_);
    pqxx::read_transaction work(connection);
    const pqxx::result result = work.exec(sql);
    return result.empty() || result[0][0].is_null() ? "" : result[0][0].as<std::string>();
}

} // namespace qv::gateway::test
