// The Gemini REST client against the local stub: what goes on the wire,
// how the service's errors read, and input that must never be sent.

#include "gemini_test_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "vision/gemini_client.h"

#include <QByteArray>

#include <atomic>
#include <fstream>
#include <thread>

namespace qv::test {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// Drives the REST client against a local stub server and checks both ends: the reply the caller
// gets and the requests the stub recorded. A reply carries either a result or an error text, so
// failures are checked by the start of that text instead of by exceptions. The tests cover the
// request layout, service errors, time-out and cancellation, input refused before sending, paging
// of the model list, and a TLS server whose certificate is not trusted. The last one starts its
// own stub, because it needs a certificate file.
class GeminiClientTest : public GeminiStubTest {
protected:
    // Builds a new client for each call, so a test can vary the key or the time-out while the stub
    // stays the same.
    GeminiClient client(const std::string& key = kTestApiKey, milliseconds timeout = milliseconds(5000)) const
    {
        return GeminiClient(key, endpoint(timeout));
    }
};

TEST_F(GeminiClientTest, SendsTextAndImagePartsWithTheKeyOnlyInTheHeader)
{
    stub_.set_generate("gemini-3.5-flash-lite", GeminiStub::text_answer("{\"status\": \"ok\"}"));
    // The length is 4 marker bytes plus 21 characters of text, 25 in all, and must be changed
    // together with the literal. The content is no valid picture, so the test also shows that the
    // client passes image bytes on without decoding them.
    const std::string jpeg("\xFF\xD8\xFF\xE0 not really a picture", 25);
    // Standard output is captured around the call so that it can be searched for the key. The
    // capture must end before the first ASSERT, which could otherwise leave the test with it still
    // running.
    testing::internal::CaptureStdout();
    const GeminiTextReply reply = client().generate_content(
        "gemini-3.5-flash-lite", {GeminiPart::text_part("Hello"), GeminiPart::image_part("image/jpeg", jpeg)});
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reply.text) << reply.error;
    EXPECT_EQ(*reply.text, "{\"status\": \"ok\"}");

    const auto requests = stub_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["path"], "/v1beta/models/gemini-3.5-flash-lite:generateContent");
    // parts refers into requests, so the recorded list has to be kept in a named variable; a
    // reference into a temporary would dangle.
    const json& parts = requests[0]["body"]["contents"][0]["parts"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["text"], "Hello");
    EXPECT_EQ(parts[1]["inline_data"]["mime_type"], "image/jpeg");
    // Comparing the decoded bytes, not the Base64 text, proves that the picture arrives unchanged.
    const QByteArray sent = QByteArray::fromBase64(QByteArray::fromStdString(parts[1]["inline_data"]["data"]));
    EXPECT_EQ(sent.toStdString(), jpeg);
    expect_key_kept_secret(output);
}

// A JSON error reads as code, status and message, as in "404 NOT_FOUND. models/x is not found". An
// error page that is not JSON has no status to quote, so the code stands with a general text. A
// 200 answer without usable text counts as a failure too.
TEST_F(GeminiClientTest, ServiceErrorsReadAsTheServiceWordsThem)
{
    struct Case {
        const char* name;
        json answer;
        // The key the client sends. In the wrong-key case the stub answers 401 itself, so its
        // prepared text "never" must not reach the reply.
        const char* key;
        const char* expected_start;
    };
    const Case cases[] = {
        {"retired model", GeminiStub::error_answer(404, "NOT_FOUND", "models/x is not found"), kTestApiKey,
         "404 NOT_FOUND. models/x is not found"},
        {"quota", GeminiStub::error_answer(429, "RESOURCE_EXHAUSTED", "Quota exceeded"), kTestApiKey,
         "429 RESOURCE_EXHAUSTED. Quota exceeded"},
        {"overloaded", GeminiStub::error_answer(503, "UNAVAILABLE", "overloaded"), kTestApiKey,
         "503 UNAVAILABLE. overloaded"},
        {"wrong key", GeminiStub::text_answer("never"), "AIzaSyWrong", "401 UNAUTHENTICATED. API key not valid"},
        {"plain text error page", json{{"kind", "raw"}, {"code", 502}, {"body", "<html>bad gateway</html>"}},
         kTestApiKey, "502 HTTP error"},
        {"answer not JSON", json{{"kind", "raw"}, {"code", 200}, {"body", "I am not JSON"}}, kTestApiKey,
         "Unreadable answer from the Gemini service"},
        {"10 MB answer", json{{"kind", "huge"}, {"bytes", 10 * 1024 * 1024}}, kTestApiKey,
         "The answer of the Gemini service is larger than 4 MB"},
        {"blocked, no candidates", json{{"kind", "empty"}}, kTestApiKey, "The request was blocked (SAFETY)"},
        {"empty text", GeminiStub::text_answer(""), kTestApiKey, "The model returned no text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "default" answers for models without an entry of their own, which here includes
        // gemini-x.
        stub_.set_generate("default", c.answer);
        const GeminiTextReply reply = client(c.key).generate_content("gemini-x", {GeminiPart::text_part("Ping")});
        EXPECT_FALSE(reply.text);
        // rfind with position 0 can match just at the start, so this is a prefix test that does
        // not search the rest of the text.
        EXPECT_EQ(reply.error.rfind(c.expected_start, 0), 0u) << reply.error;
    }
}

TEST_F(GeminiClientTest, AServiceThatHangsEndsByTheTimeOutOrByCancellation)
{
    stub_.set_generate("default", GeminiStub::hang_answer());
    auto started = std::chrono::steady_clock::now();
    GeminiTextReply reply = client(kTestApiKey, milliseconds(800)).generate_content("gemini-x", {GeminiPart::text_part("a")});
    EXPECT_EQ(reply.error, "Timeout: the Gemini service did not answer within 800 ms");
    // The limit is far above 800 ms to allow for a slow machine, yet still shows that the call
    // ended by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // The flag is shared and atomic because the client reads it while another thread sets it; the
    // thread holds its own copy of the pointer, so the flag outlives both.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const GeminiClient cancellable(kTestApiKey, endpoint(std::chrono::seconds(60)), cancel);
    std::thread canceller([cancel] {
        // The delay lets the request get under way, so the test covers cancelling a running call
        // and not one that never started.
        std::this_thread::sleep_for(milliseconds(300));
        *cancel = true;
    });
    started = std::chrono::steady_clock::now();
    reply = cancellable.generate_content("gemini-x", {GeminiPart::text_part("a")});
    // Measured before the join, so waiting for the helper thread is not counted. No ASSERT may
    // stand between starting the thread and joining it: destroying a joinable thread ends the
    // program.
    const auto took = std::chrono::steady_clock::now() - started;
    canceller.join();
    EXPECT_EQ(reply.error, "Cancelled");
    EXPECT_LT(took, std::chrono::seconds(5)) << "cancellation ends the call long before its 60 s time-out";
    std::printf("cancelled call ended after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()));
}

// The key becomes a header value and the model part of the URL path. A line break in the key would
// begin another header, and '?' or "../" in the model would change which address is asked, so such
// input is refused instead of escaped.
TEST_F(GeminiClientTest, KeysAndModelIdsThatCannotBeSentAreRefusedBeforeSending)
{
    struct Case {
        const char* name;
        std::string key;
        std::string model;
        const char* expected_start;
    };
    const Case cases[] = {
        {"no key", "", "gemini-x", "No API key"},
        {"key with a newline", "AIza\r\nX-Injected: 1", "gemini-x", "The API key contains"},
        {"key with a blank", "AIza abc", "gemini-x", "The API key contains"},
        {"model with a blank", kTestApiKey, "gemini 3", "Invalid model name 'gemini 3'"},
        {"model with a path", kTestApiKey, "../../other", "Invalid model name"},
        {"model with a query", kTestApiKey, "gemini?key=x", "Invalid model name"},
        {"model with models/", kTestApiKey, "models/gemini-x", "Invalid model name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parts list can stay empty because the checks on key and model come before a request
        // is built. A "models/" prefix is refused here as well, so callers must pass the bare
        // name.
        const GeminiTextReply reply = GeminiClient(c.key, endpoint()).generate_content(c.model, {});
        EXPECT_FALSE(reply.text);
        EXPECT_EQ(reply.error.rfind(c.expected_start, 0), 0u) << reply.error;
    }
    // Listing models sends the key too, so it has to apply the same check.
    EXPECT_FALSE(GeminiClient("AIza\nX", endpoint()).list_models().models);
    EXPECT_TRUE(stub_.requests().empty()) << "nothing was sent";
}

TEST_F(GeminiClientTest, ErrorTextsNeverRepeatTheKey)
{
    // The service itself quotes the key in its message. The exact comparison below shows that just
    // the key is replaced and the words around it stay.
    stub_.set_generate("default", GeminiStub::error_answer(400, "INVALID_ARGUMENT",
                                                           std::string("Bad key ") + kTestApiKey + " given"));
    const GeminiTextReply reply = client().generate_content("gemini-x", {GeminiPart::text_part("a")});
    EXPECT_EQ(reply.error, "400 INVALID_ARGUMENT. Bad key [key hidden] given");
}

TEST_F(GeminiClientTest, ListsEveryPageOfModels)
{
    // The stub hands out 2 models per page whatever page size is asked for, so 5 models need 3
    // requests: 2 + 2 + 1. The client must follow the page tokens to the end and keep the order.
    stub_.set_list(GeminiStub::models_answer({{"models/gemini-a", "Gemini A"},
                                              {"models/embedding-001", "Embedding"},
                                              {"models/gemini-b", ""},
                                              {"models/gemini-c", "Gemini C"},
                                              {"models/gemini-d", "Gemini D"}},
                                             2));
    const GeminiModelsReply reply = client().list_models();
    ASSERT_TRUE(reply.models) << reply.error;
    ASSERT_EQ(reply.models->size(), 5u);
    // The client returns names as the service lists them, with the "models/" prefix and without
    // dropping the embedding model; filtering is left to its callers.
    EXPECT_EQ(reply.models->at(0).name, "models/gemini-a");
    EXPECT_EQ(reply.models->at(0).display_name, "Gemini A");
    EXPECT_EQ(reply.models->at(2).display_name, "");
    EXPECT_EQ(reply.models->at(4).name, "models/gemini-d");
    const auto requests = stub_.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The second request carries the token from the first page. Unescaped, the '+' in "tok/2+"
    // could be read as a blank and the token would no longer match.
    EXPECT_EQ(requests[1]["path"], "/v1beta/models?pageSize=1000&pageToken=tok%2F2%2B") << "the token is escaped";
}

TEST(GeminiClientTls, AServerWithoutATrustedCertificateIsRefused)
{
    // Declared before the stub, so the directory with the certificate is removed after the stub
    // has been destroyed.
    TempDir dir;
    const auto pem = dir / "stub.pem";
    // Creates a self-signed certificate valid for one day, which no trusted authority has issued.
    // With -nodes the private key is written without a passphrase, so the server can load it
    // unattended.
    const pid_t openssl = spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes", "-subj", "/CN=127.0.0.1", "-days", "1", "-keyout", pem.string(), "-out",
                                 (dir / "cert.pem").string()},
                                nullptr);
    ASSERT_GT(openssl, 0);
    ASSERT_EQ(wait_exit(openssl, 30000), 0);
    {
        // Appends the certificate to the file that holds the private key, giving the stub one file
        // with both. The streams are closed when the block ends, so the file is complete before
        // the stub reads it.
        std::ifstream cert(dir / "cert.pem");
        std::ofstream(pem, std::ios::app) << cert.rdbuf();
    }
    GeminiStub stub(kTestApiKey);
    ASSERT_TRUE(stub.start(pem.string()));
    const GeminiTextReply reply = GeminiClient(kTestApiKey, {stub.base_url(), milliseconds(5000)})
                                      .generate_content("gemini-x", {GeminiPart::text_part("a")});
    EXPECT_FALSE(reply.text);
    // Looking for the word "certificate" tells a refused certificate apart from a server that
    // simply could not be reached.
    EXPECT_NE(reply.error.find("certificate"), std::string::npos) << reply.error;
    EXPECT_TRUE(stub.requests().empty()) << "no request crossed an untrusted connection";
}

} // namespace
} // namespace qv::test
