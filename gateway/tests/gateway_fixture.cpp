/*
 * Gives a test its own PostgreSQL database and one or more gateways that run inside the test
 * process, with a serving thread for each. SetUp makes the database and a backup folder.
 * start_gateway must then come before add_site, admin_get or a post without a port, because these
 * use the first entry of gateways_. Batches travel over HTTP through post_raw, while scalar and
 * execute go round the gateway and reach the same database through conninfo_. The free functions
 * load the head-office page in a real browser.
 */
#include "gateway_fixture.h"

#include "key_hash.h"

#include "protocol/envelope.h"

#include <pqxx/pqxx>

#include <atomic>
#include <cstdio>
#include <fstream>

namespace qv::gateway::test {

// Built on the first call and destroyed at program exit, so a run that never asks for it starts no
// PostgreSQL. If the constructor throws, the next call tries again.
PgCluster& cluster()
{
    static PgCluster instance;
    return instance;
}

std::string headless_chromium(const std::string& url, const std::filesystem::path& profile,
                              const std::filesystem::path& screenshot)
{
    // The time budget is in milliseconds of virtual time: the page's timers are run forward
    // through up to 10 s before the output is taken, which is what lets polling scripts finish.
    const std::string flags = "--headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                              "--disable-background-networking --disable-component-update --disable-sync "
                              "--disable-dev-shm-usage --user-data-dir=" +
                              profile.string() + " --window-size=1300,1000 --virtual-time-budget=10000 ";
    // The picture needs a browser run of its own, so the page is loaded twice and the screenshot
    // and the returned DOM come from different loads.
    if (!screenshot.empty())
        run("timeout 60 chromium " + flags + "--screenshot=" + screenshot.string() + " '" + url + "' >/dev/null 2>&1");
    return output_of("timeout 60 chromium " + flags + "--dump-dom '" + url + "' 2>/dev/null");
}

std::filesystem::path page_with_login(const std::filesystem::path& folder, const std::string& admin_key)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::copy(QV_GATEWAY_WEB_DIR, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ifstream in(folder / "index.html");
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string app = R"(<script src="app.js" defer></script>)";
    // Deferred scripts run in document order, so test-login.js finds app.js already run. The tag
    // must appear in index.html exactly as written here: otherwise find gives npos and replace
    // throws std::out_of_range.
    page.replace(page.find(app), app.size(), app + "\n" + R"(<script src="test-login.js" defer></script>)");
    // index.html in the copy stays as it was. The key is written as a JSON string, so quotes or
    // backslashes in it still make a valid script literal.
    std::ofstream(folder / "test-login.html") << page;
    // The login form is used once the page has shown it (its first look found no session).
    std::ofstream(folder / "test-login.js") << "\"use strict\";\n"
                                               "const typedKey = " << nlohmann::json(admin_key).dump() << R"(;
const wanted = new URLSearchParams(location.hash.slice(1)).get("person");
const typing = setInterval(() => {
  if (document.getElementById("login-view").hidden) return;
  clearInterval(typing);
  document.getElementById("admin-key").value = typedKey;
  document.getElementById("login-form").requestSubmit();
  if (!wanted) return;
  const looking = setInterval(() => {
    if (document.getElementById("dashboard").hidden) return;
    clearInterval(looking);
    document.getElementById("employee-code").value = wanted;
    document.getElementById("person-form").requestSubmit();
  }, 50);
}, 50);
)";
    return folder;
}

// The EXPECT checks record a failure without ending the test, so after a failed request or an
// unreadable body the caller goes on with an empty answer.
protocol::SyncAnswer sent(const httplib::Result& result)
{
    EXPECT_TRUE(result);
    if (!result)
        return {};
    EXPECT_EQ(result->status, 200) << result->body.substr(0, 300);
    const auto answer = protocol::parse_sync_answer(result->body);
    EXPECT_TRUE(answer) << result->body.substr(0, 300);
    return answer.value_or(protocol::SyncAnswer{});
}

// server_ keeps working on store_, so store_ is declared first and destroyed last. The port is
// bound here, before the thread starts: once the constructor returns, port() is final and a client
// can connect. A failed bind throws while there is no thread to join yet.
RunningGateway::RunningGateway(const std::string& conninfo, GatewayOptions options)
    : store_(conninfo, options.threads), server_(store_, options)
{
    store_.migrate();
    port_ = server_.bind();
    if (port_ < 0)
        throw std::runtime_error("the gateway could not bind");
    thread_ = std::thread([this] { server_.serve(); });
}

// serve() has to return before the join can end, hence stop() first. The members are destroyed
// after the join, when the thread no longer uses them.
RunningGateway::~RunningGateway()
{
    server_.stop();
    thread_.join();
}

void GatewayTest::SetUp()
{
    // The process id separates test programs running at the same time and the counter separates
    // tests within one, giving names such as gw_4711_0 and gw_4711_1.
    static std::atomic<int> next{0};
    const std::string name = "gw_" + std::to_string(getpid()) + "_" + std::to_string(next++);
    conninfo_ = cluster().create_database(name);
    backup_dir_ = std::filesystem::temp_directory_path() / ("qv-gateway-backups-" + name);
    // Process ids come round again, so a folder of this name may be left from a run that was
    // killed.
    std::filesystem::remove_all(backup_dir_);
    std::filesystem::create_directories(backup_dir_);
}

// Gateways end first, so none is still running when its backup folder goes. The database stays
// until the whole cluster is removed.
void GatewayTest::TearDown()
{
    gateways_.clear();
    std::filesystem::remove_all(backup_dir_);
}

RunningGateway& GatewayTest::start_gateway(GatewayOptions options)
{
    // The port and the thread count given by the caller are overwritten; a backup folder given by
    // the caller is kept. Port 0 lets the system pick a free one, so several gateways can run side
    // by side.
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

// Builds the uid from its inputs alone, so sending the same event again within a run repeats its
// uid. Install 1 and id 10 end in -0001-4000-8000-00000000000a; install 2 with the same id differs
// in the second group.
std::string GatewayTest::event_uid(const std::string& tenant, int install, std::int64_t id)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-4000-8000-%012llx", unsigned(std::hash<std::string>{}(tenant)),
                  unsigned(install) & 0xffffu, static_cast<unsigned long long>(id));
    return text;
}

nlohmann::json GatewayTest::batch(const Site& site, std::int64_t first_id, int count, const std::string& created_at,
                                  int install)
{
    // Parsed once, before the loop: a badly formed time throws here, so the substr calls below can
    // rely on the fixed layout. "2026-03-02 08:00:00" gives the date from position 0 and the time
    // "08:00:00" from position 11.
    const auto moment = protocol::parse_outbox_time(created_at);
    if (!moment)
        throw std::invalid_argument("not an outbox time: " + created_at);
    nlohmann::json events = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        const std::int64_t id = first_id + i;
        protocol::ClockInPayload payload;
        payload.employee_id = id;
        payload.employee_code = "EMP" + std::to_string(id);
        payload.date = created_at.substr(0, 10);
        payload.first_seen = created_at.substr(11, 8);
        payload.status = "On Time";
        payload.camera_name = "Gate";
        payload.occurred_at = protocol::format_instant(*moment);
        payload.time_zone = "UTC";
        protocol::WireEvent event;
        event.id = id;
        event.event_uid = event_uid(site.tenant, install, id);
        event.event_type = protocol::event_type_name(protocol::EventType::ClockIn);
        event.entity_id = id;
        event.payload = protocol::to_json(payload);
        event.created_at = created_at;
        // Goes through the text form, so the array holds what a reader of the sent JSON would get.
        events.push_back(nlohmann::json::parse(protocol::to_json(event).dump()));
    }
    return {{"tenant_id", site.tenant},
            {"client_timestamp", "2026-03-02T08:00:05.123456+00:00"},
            {"batch_size", count},
            {"events", events}};
}

// Replaces the tenant alone; events, uids and times stay as in the file, so two calls for one site
// give the same batch.
nlohmann::json GatewayTest::golden_batch(const std::string& file, const Site& site)
{
    std::ifstream in(std::filesystem::path(QV_CONTRACT_DIR) / file);
    nlohmann::json body = nlohmann::json::parse(in);
    body["tenant_id"] = site.tenant;
    return body;
}

httplib::Result GatewayTest::post_raw(const std::string& path, const Site& site, const std::string& body,
                                      const std::string& content_type, int port)
{
    // Port 0 stands for the first gateway started; tests with several gateways pass the port they
    // mean.
    httplib::Client client("127.0.0.1", port ? port : gateways_.front()->port());
    client.set_read_timeout(30);
    const httplib::Headers headers{{"X-Tenant-ID", site.tenant},
                                   {"Authorization", "Bearer " + site.key},
                                   {"User-Agent", "Quorvantel-Edge-Client/2.0"}};
    return client.Post(("/api/v1" + path).c_str(), headers, body, content_type.c_str());
}

httplib::Result GatewayTest::post_batch(const Site& site, const nlohmann::json& body, int port, const std::string& path)
{
    return post_raw(path, site, body.dump(), "application/json", port);
}

// Opens a new connection for each call, so it sees what is committed by then. No row and NULL both
// come back as "", on which count() throws, since std::stoll finds no number.
std::string GatewayTest::scalar(const std::string& sql)
{
    pqxx::connection connection(conninfo_);
    pqxx::read_transaction work(connection);
    const pqxx::result result = work.exec(sql);
    return result.empty() || result[0][0].is_null() ? "" : result[0][0].as<std::string>();
}

nlohmann::json GatewayTest::admin_get(const std::string& path)
{
    RunningGateway& gateway = *gateways_.front();
    // The plain key is needed for the login, so a new one is stored on each call; a test that
    // holds an earlier admin key has to allow for that.
    const std::string key = random_secret("qva_");
    gateway.store().set_admin_key(key);
    httplib::Client client("127.0.0.1", gateway.port());
    const auto login = client.Post("/admin/login", nlohmann::json{{"key", key}}.dump(), "application/json");
    if (!login || login->status != 200)
        throw std::runtime_error("the admin login failed");
    const std::string cookie = login->get_header_value("Set-Cookie");
    // A client sends back the name=value part alone, so the attributes from the first semicolon on
    // are cut off.
    const auto result = client.Get(path.c_str(), {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    if (!result || result->status != 200)
        throw std::runtime_error("GET " + path + " failed");
    return nlohmann::json::parse(result->body);
}

// exec0 throws if the statement returns rows. Without the commit the change would be rolled back
// when `work` is destroyed, and the gateway would not see it.
void GatewayTest::execute(const std::string& sql)
{
    pqxx::connection connection(conninfo_);
    pqxx::work work(connection);
    work.exec0(sql);
    work.commit();
}

} // namespace qv::gateway::test
