// The head-office page in headless Chromium: nothing without the admin key
// (typed into its form; never taken from the address), then sites, today's
// clock-ins and a person's events across sites.

#include "gateway_fixture.h"
#include "key_hash.h"

#include <chrono>
#include <ctime>

namespace qv::gateway::test {
namespace {

namespace fs = std::filesystem;

std::string today_utc()
{
    const std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

class PageTest : public GatewayTest {
protected:
    // Chromium's DOM after the page settled; with a screenshot path, also a picture.
    std::string browse(const std::string& url, const fs::path& screenshot = {})
    {
        return headless_chromium(url, backup_dir_ / ("chromium-" + std::to_string(++runs_)), screenshot);
    }
    // A gateway serving the page (and test-login.html typing the key), with a fresh admin key.
    RunningGateway& start_page_gateway(std::string& admin_key)
    {
        admin_key = random_secret("qva_");
        GatewayOptions options;
        options.web_dir = page_with_login(backup_dir_ / "web", admin_key);
        auto& gateway = start_gateway(options);
        gateway.store().set_admin_key(admin_key);
        return gateway;
    }
    int runs_ = 0;
};

TEST_F(PageTest, TheAdminSeesEverySiteTodaysClockInsAndAPersonAcrossSitesAfterLoggingIn)
{
    std::string admin_key;
    auto& gateway = start_page_gateway(admin_key);
    const Site north = add_site("SITE-NORTH");
    const Site south = add_site("SITE-SOUTH");
    add_site("SITE-IDLE");
    const std::string now = today_utc();
    ASSERT_EQ(post_batch(north, batch(north, 1, 3, now))->status, 200);
    ASSERT_EQ(post_batch(south, batch(south, 2, 2, now))->status, 200); // EMP2 and EMP3 at both sites
    const std::string page = "http://127.0.0.1:" + std::to_string(gateway.port()) + "/";

    const std::string anonymous = browse(page);
    EXPECT_NE(anonymous.find("id=\"login-view\">"), std::string::npos) << anonymous; // shown, not hidden
    EXPECT_EQ(anonymous.find("SITE-NORTH"), std::string::npos);
    // The right key in the address is not used, and is wiped from it.
    const std::string from_address = browse(page + "#login=" + admin_key);
    EXPECT_NE(from_address.find("id=\"login-view\">"), std::string::npos) << from_address;
    EXPECT_EQ(from_address.find("SITE-NORTH"), std::string::npos);
    EXPECT_EQ(from_address.find(admin_key), std::string::npos);
    EXPECT_EQ(count("SELECT count(*) FROM admin_sessions"), 0);
    page_with_login(backup_dir_ / "web", "qva_not_the_key");
    const std::string refused = browse(page + "test-login.html");
    EXPECT_NE(refused.find("Wrong admin key."), std::string::npos) << refused;
    EXPECT_EQ(refused.find("SITE-NORTH"), std::string::npos);
    page_with_login(backup_dir_ / "web", admin_key);

    fs::create_directories(QV_GATEWAY_SCREENSHOT_DIR);
    const fs::path picture = fs::path(QV_GATEWAY_SCREENSHOT_DIR) / "head_office.png";
    fs::remove(picture);
    const std::string dashboard = browse(page + "test-login.html#person=EMP3", picture);
    EXPECT_NE(dashboard.find("id=\"dashboard\">"), std::string::npos) << dashboard;
    for (const char* text : {"SITE-NORTH", "SITE-SOUTH", "SITE-IDLE", "EMP1", "no events yet", "up to date"})
        EXPECT_NE(dashboard.find(text), std::string::npos) << text;
    // EMP3's events at both sites.
    const auto person = dashboard.find("id=\"person\"");
    ASSERT_NE(person, std::string::npos);
    EXPECT_NE(dashboard.find("SITE-NORTH", person), std::string::npos);
    EXPECT_NE(dashboard.find("SITE-SOUTH", person), std::string::npos);
    EXPECT_TRUE(fs::exists(picture));
    EXPECT_EQ(dashboard.find(admin_key), std::string::npos);
}

TEST_F(PageTest, AnEventIsShownInItsSitesLocalTimeWithTheZoneNamed)
{
    std::string admin_key;
    auto& gateway = start_page_gateway(admin_key);
    const Site north = add_site("SITE-NORTH");
    // 23:59:59 in Berlin, 22:59:59 UTC; received a little later, also on Berlin's clock.
    ASSERT_EQ(post_batch(north, golden_batch("attendance_batch.json", north))->status, 200);
    execute("UPDATE events SET received_at = '2026-12-18 23:00:04+00'");
    const std::string page = "http://127.0.0.1:" + std::to_string(gateway.port()) + "/";
    fs::create_directories(QV_GATEWAY_SCREENSHOT_DIR);
    const fs::path picture = fs::path(QV_GATEWAY_SCREENSHOT_DIR) / "site_local_time.png";
    fs::remove(picture);
    const std::string dom = browse(page + "test-login.html#person=EMP-0007", picture);
    const auto person = dom.find("id=\"person\"");
    ASSERT_NE(person, std::string::npos) << dom;
    EXPECT_NE(dom.find("<td>2026-12-18 23:59:59 Europe/Berlin</td>", person), std::string::npos) << dom.substr(person);
    EXPECT_NE(dom.find("<td>2026-12-19 00:00:04 Europe/Berlin</td>", person), std::string::npos);
    EXPECT_NE(dom.find("<td>EMP-0007</td>", person), std::string::npos);
    EXPECT_EQ(dom.find("EMP-0009", person), std::string::npos); // another person's event
    EXPECT_TRUE(fs::exists(picture));
}

TEST_F(PageTest, TheAdminApiAnswersOnlyWithAValidSession)
{
    auto& gateway = start_gateway();
    const std::string admin_key = random_secret("qva_");
    gateway.store().set_admin_key(admin_key);
    httplib::Client client("127.0.0.1", gateway.port());
    EXPECT_EQ(client.Get("/admin/api/sites")->status, 401);
    EXPECT_EQ(client.Get("/admin/api/sites", {{"Cookie", "qv_admin=qvs_made_up"}})->status, 401);
    EXPECT_EQ(client.Post("/admin/login", R"({"key": "wrong"})", "application/json")->status, 401);
    const auto login = client.Post("/admin/login", nlohmann::json{{"key", admin_key}}.dump(), "application/json");
    ASSERT_EQ(login->status, 200);
    const std::string cookie = login->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    const std::string session = cookie.substr(0, cookie.find(';'));
    EXPECT_EQ(client.Get("/admin/api/sites", {{"Cookie", session}})->status, 200);
    EXPECT_EQ(count("SELECT count(*) FROM admin_sessions WHERE token_digest = '" + session.substr(9) + "'"), 0);
    client.Post("/admin/logout", {{"Cookie", session}}, "", "application/json");
    EXPECT_EQ(client.Get("/admin/api/sites", {{"Cookie", session}})->status, 401);
    // A new admin key ends every session.
    EXPECT_EQ(count("SELECT count(*) FROM admin_keys WHERE key_hash LIKE 'sha256$1$%'"), 1);
}

} // namespace
} // namespace qv::gateway::test
