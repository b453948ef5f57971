// The admin login: guesses slowed per address with growing delays, the key
// taken only from the request body, the session cookie Secure over TLS or
// behind a TLS proxy, and an admin key stored by an older gateway still valid.

#include "gateway_fixture.h"
#include "key_hash.h"
#include "login_throttle.h"

#include <openssl/evp.h>

#include <atomic>

namespace qv::gateway::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the throttle on a hand-moved clock with three free tries, a first delay of 100 ms and a
// longest of 1 s. A result of 0 means the attempt may go ahead; anything else is the time still to
// wait.
TEST(LoginThrottle, DelaysDoubleUpToTheLongestPerAddressAndAGoodLoginClearsThem)
{
    Clock::time_point now{};
    LoginThrottle throttle({3, 100ms, 1s}, [&] { return now; }, 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(throttle.begin_attempt("a"), 0ms) << i;
    std::vector<long> waits;
    // Each round asks too early, moves the clock on by exactly the answer and is then let in, and
    // that attempt doubles the next delay: 100, 200, 400, 800, then 1600 cut to 1000.
    for (int i = 0; i < 6; ++i) {
        const auto wait = throttle.begin_attempt("a");
        waits.push_back(long(wait.count()));
        now += wait;
        EXPECT_EQ(throttle.begin_attempt("a"), 0ms);
    }
    EXPECT_EQ(waits, (std::vector<long>{100, 200, 400, 800, 1000, 1000}));
    EXPECT_EQ(throttle.begin_attempt("b"), 0ms); // another address is not slowed
    now += 1s;
    throttle.succeeded("a");
    EXPECT_EQ(throttle.begin_attempt("a"), 0ms);
    // Quiet for four times the longest delay: free tries again.
    for (int i = 0; i < 3; ++i)
        throttle.begin_attempt("c");
    EXPECT_GT(throttle.begin_attempt("c"), 0ms);
    // 5 s is past the quiet time of four times 1 s, so the count for this address starts again.
    now += 5s;
    EXPECT_EQ(throttle.begin_attempt("c"), 0ms);
}

class AdminLogins : public GatewayTest {
protected:
    // A gateway whose login delays run on a clock the test moves.
    RunningGateway& start_timed_gateway(GatewayOptions options = {})
    {
        // The clock reads a member of this fixture, so the gateways must be gone before the
        // fixture is destroyed; GatewayTest::TearDown sees to that.
        options.login_clock = [this] { return now_.load(); };
        auto& gateway = start_gateway(options);
        // The key is stored in the test's database, so further gateways from start_gateway accept
        // it too. A second call here would replace it.
        admin_key_ = random_secret("qva_");
        gateway.store().set_admin_key(admin_key_);
        return gateway;
    }
    static httplib::Result log_in(httplib::Client& client, const std::string& key, const httplib::Headers& headers = {})
    {
        return client.Post("/admin/login", headers, nlohmann::json{{"key", key}}.dump(), "application/json");
    }
    // Atomic because the gateway's threads read the time while the test moves it.
    std::atomic<Clock::time_point> now_{Clock::time_point{}};
    std::string admin_key_;
};

// Sends twenty wrong keys, waiting out each delay on the test's clock. The first five go straight
// through; the other fifteen are first refused with 429, then judged and refused with 401. The
// delays add up to over 90 minutes, none of it spent in real time.
TEST_F(AdminLogins, TwentyWrongKeysFromOneAddressAreSlowedMoreAndMore)
{
    auto& gateway = start_timed_gateway(); // the shipped schedule: 5 free tries, then 1 s doubling to 15 min
    httplib::Client client("127.0.0.1", gateway.port());
    std::vector<long long> waits;
    for (int attempt = 1; attempt <= 20; ++attempt) {
        SCOPED_TRACE(attempt);
        auto result = log_in(client, "qva_wrong_" + std::to_string(attempt));
        ASSERT_TRUE(result);
        if (result->status == 429) {
            const auto body = nlohmann::json::parse(result->body);
            const long long wait = body["retry_after_ms"].get<long long>();
            // Retry-After is in whole seconds and is rounded up, so a client that obeys it does
            // not come back too early: 1000 ms gives 1, 1001 ms would give 2.
            EXPECT_EQ(result->get_header_value("Retry-After"), std::to_string((wait + 999) / 1000));
            waits.push_back(wait);
            // Not even the right key gets in before the wait is over.
            EXPECT_EQ(log_in(client, admin_key_)->status, 429);
            // Moves on by exactly the announced wait, so the next request also proves that the
            // wait is no longer than stated.
            now_ = now_.load() + std::chrono::milliseconds(wait);
            result = log_in(client, "qva_wrong_" + std::to_string(attempt));
        }
        EXPECT_EQ(result->status, 401);
    }
    std::string shown;
    for (const long long wait : waits)
        shown += std::to_string(wait / 1000) + " ";
    std::printf("[ measure  ] waits before wrong keys 6 to 20 (s): %s\n", shown.c_str());
    // Has to be an ASSERT: front() and back() below need a vector that is not empty.
    ASSERT_EQ(waits.size(), 15u);
    EXPECT_EQ(waits.front(), 1000);
    // Ten delays run from 1 s to 512 s; the next would be 1024 s and is held at 900 s, as are the
    // four after it.
    for (std::size_t i = 1; i < waits.size(); ++i)
        EXPECT_EQ(waits[i], std::min<long long>(2 * waits[i - 1], 15 * 60 * 1000)) << i;
    // Once the wait is over the right key gets in, and the address starts afresh.
    now_ = now_.load() + std::chrono::milliseconds(waits.back());
    EXPECT_EQ(log_in(client, admin_key_)->status, 200);
    // 401 and not 429: the good login cleared the count, so this wrong key is a free try again.
    EXPECT_EQ(log_in(client, "qva_wrong")->status, 401);
}

TEST_F(AdminLogins, TheAdminKeyInTheAddressIsNeverUsed)
{
    auto& gateway = start_timed_gateway();
    httplib::Client client("127.0.0.1", gateway.port());
    const std::string key = admin_key_;
    // The body is valid JSON without a key, so a 200 could come from the address alone. Two
    // parameter names are tried.
    for (const std::string& path : {"/admin/login?key=" + key, "/admin/login?login=" + key})
        EXPECT_EQ(client.Post(path.c_str(), "{}", "application/json")->status, 401) << path;
    // A fragment never reaches a server; the page ignores one (PageTest).
    EXPECT_EQ(client.Get(("/admin/api/sites?key=" + key).c_str())->status, 401);
    // Looks past the status codes: no session may have been stored by the requests above.
    EXPECT_EQ(count("SELECT count(*) FROM admin_sessions"), 0);
}

// Runs three gateways on one database, over plain HTTP, behind a proxy and with TLS, and logs in
// to each with the same admin key.
TEST_F(AdminLogins, TheSessionCookieIsSecureOverTlsAndBehindATlsProxy)
{
    // The backup folder serves as scratch space here: SetUp has made it and TearDown removes it
    // with the key files inside.
    const std::string certificate = (backup_dir_ / "gateway.crt").string();
    const std::string private_key = (backup_dir_ / "gateway.key").string();
    ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + private_key +
                  " -out " + certificate + " >/dev/null 2>&1"),
              0);
    GatewayOptions plain;
    auto& http = start_timed_gateway(plain);
    GatewayOptions proxied;
    proxied.behind_tls_proxy = true;
    // Uses start_gateway, not start_timed_gateway, which would set a new admin key. This gateway
    // therefore does not run on the test's clock.
    auto& behind_proxy = start_gateway(proxied);
    GatewayOptions tls;
    tls.tls_certificate = certificate;
    tls.tls_key = private_key;
    auto& https = start_gateway(tls);

    httplib::Client plain_client("127.0.0.1", http.port());
    httplib::Client proxied_client("127.0.0.1", behind_proxy.port());
    httplib::SSLClient tls_client("127.0.0.1", https.port());
    tls_client.enable_server_certificate_verification(false); // the test's own certificate
    // Either `client` or `tls` is set, never both: httplib's SSLClient does not derive from
    // Client, so one pointer type cannot hold the two.
    struct Case {
        const char* name;
        httplib::Client* client;
        httplib::SSLClient* tls;
        bool secure;
    };
    for (const Case& c : {Case{"plain HTTP", &plain_client, nullptr, false},
                          Case{"behind a TLS proxy", &proxied_client, nullptr, true},
                          Case{"over TLS", nullptr, &tls_client, true}}) {
        SCOPED_TRACE(c.name);
        const std::string body = nlohmann::json{{"key", admin_key_}}.dump();
        const auto result = c.tls ? c.tls->Post("/admin/login", body, "application/json")
                                  : c.client->Post("/admin/login", body, "application/json");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
        const std::string cookie = result->get_header_value("Set-Cookie");
        EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
        // Compared in both directions, because over plain HTTP the attribute must be absent: a
        // browser would not send such a cookie back there. The leading "; " matches the attribute
        // and not letters inside the cookie's value.
        EXPECT_EQ(cookie.find("; Secure") != std::string::npos, c.secure) << cookie;
    }
    // Behind the proxy, the address a guess comes from is the one the proxy saw.
    for (int i = 0; i < 5; ++i)
        log_in(proxied_client, "qva_wrong", {{"X-Forwarded-For", "198.51.100.7"}});
    // The five free tries of this forwarded address are used up, so the sixth is refused. The next
    // request comes over the same connection partner but names another address and gets 401, which
    // shows that the count does not go by the socket's peer.
    EXPECT_EQ(log_in(proxied_client, "qva_wrong", {{"X-Forwarded-For", "198.51.100.7"}})->status, 429);
    EXPECT_EQ(log_in(proxied_client, "qva_wrong", {{"X-Forwarded-For", "10.1.1.1, 198.51.100.8"}})->status, 401);
}

TEST_F(AdminLogins, AnAdminKeyStoredWithPbkdf2StillLogsInAndIsStoredAgainWithSha256)
{
    auto& gateway = start_timed_gateway();
    // The form older gateways stored: pbkdf2-sha256$200000$<salt hex>$<digest hex>.
    const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char digest[32];
    // The iteration count must equal the one written into the stored text below, and the digest is
    // 32 bytes, the output size of SHA-256.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(admin_key_.data(), int(admin_key_.size()), salt, sizeof salt, 200000, EVP_sha256(),
                                sizeof digest, digest),
              1);
    const auto hex = [](const unsigned char* bytes, std::size_t size) {
        std::string text;
        char pair[3];
        for (std::size_t i = 0; i < size; ++i) {
            // Two digits per byte with a leading zero, so byte 1 becomes "01"; the third character
            // of `pair` holds the terminator.
            std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
            text += pair;
        }
        return text;
    };
    // Puts the old form in place of the hash that start_timed_gateway stored, for the same key, so
    // admin_key_ stays the right one.
    execute("UPDATE admin_keys SET key_hash = 'pbkdf2-sha256$200000$" + hex(salt, sizeof salt) + "$" +
            hex(digest, sizeof digest) + "'");
    httplib::Client client("127.0.0.1", gateway.port());
    EXPECT_EQ(log_in(client, "qva_wrong")->status, 401);
    // A failed login must leave the stored form alone. Fourteen characters are the length of
    // "pbkdf2-sha256$".
    EXPECT_EQ(scalar("SELECT left(key_hash, 14) FROM admin_keys"), "pbkdf2-sha256$");
    EXPECT_EQ(log_in(client, admin_key_)->status, 200);
    // The new hash can be made at a successful login, because the plain key is at hand then. The
    // login after this one shows that the rewritten hash still matches the key.
    EXPECT_EQ(scalar("SELECT left(key_hash, 9) FROM admin_keys"), "sha256$1$");
    EXPECT_EQ(log_in(client, admin_key_)->status, 200);
}

} // namespace
} // namespace qv::gateway::test
