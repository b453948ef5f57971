// The connection test and the model listing of the vision settings,
// against the local stub: the model fallback chain, its messages and the
// input that is refused before anything is sent.

#include "gemini_test_support.h"
#include "vision/gemini_models.h"
#include "vision/gemini_connection.h"

#include <vector>

namespace qv::test {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// Checks the connection test and the model listing behind the settings, from the text the user
// typed to the message shown. A connection test normalises key and model, asks the requested model
// first, and moves along a fixed chain of other models while the error is one that another model
// might avoid. After a success it also fetches the model list. The stub records which models were
// asked and in which order, so the tests compare the path taken as well as the outcome.
TEST(GeminiModelNames, NormalisingAndTheErrorsThatMoveToTheNextModel)
{
    EXPECT_EQ(normalised_model_name("  models/gemini-3.6-flash \n"), "gemini-3.6-flash");
    // The prefix is removed repeatedly, not just once, so a doubled one cannot end up in the
    // request path.
    EXPECT_EQ(normalised_model_name("models/models/x"), "x");
    // The code alone ("504") or the status alone ("DEADLINE_EXCEEDED") is enough to move on.
    for (const char* error : {"503 UNAVAILABLE", "404 NOT_FOUND. gone", "429 RESOURCE_EXHAUSTED", "504",
                              "DEADLINE_EXCEEDED"})
        EXPECT_TRUE(is_model_fallback_error(error)) << error;
    // A bad key would fail for the other models as well, and after a time-out each further model
    // could cost another full wait, so these errors end the chain.
    for (const char* error : {"401 UNAUTHENTICATED. bad key", "Timeout: the Gemini service did not answer", "Cancelled"})
        EXPECT_FALSE(is_model_fallback_error(error)) << error;
}

class ConnectionTest : public GeminiStubTest {
protected:
    // Runs one connection test and keeps what it printed in output_ for the key check. The 1500 ms
    // time-out keeps the hanging case short and appears in its expected message, so both must
    // change together.
    ConnectionTestResult run(const std::string& key, const std::string& model)
    {
        testing::internal::CaptureStdout();
        ConnectionTestResult result = test_gemini_connection(key, model, endpoint(milliseconds(1500)));
        output_ = testing::internal::GetCapturedStdout();
        return result;
    }
    std::string output_;
};

// The expected fallback order. The requested model is asked first and is then left out of this
// list, as the test with all models overloaded spells out.
const std::vector<std::string> kTestChain{"gemini-3.5-flash-lite", "gemini-flash-lite-latest", "gemini-3.1-flash-lite",
                                          "gemini-3.5-flash",      "gemini-3.6-flash",         "gemini-3.8-flash",
                                          "gemini-3.1-pro-preview"};

// Retired, over quota and overloaded lead to the next model and to a notice that gives the reason.
// A refused request or a time-out ends the chain at the requested model.
TEST_F(ConnectionTest, OutcomesOfTheModelChain)
{
    const std::string pong = R"({"status": "ok", "service": "Google Gemini Vision"})";
    const std::string notice_start = "Connected to Google Gemini Vision!\n\nNotice: Model 'gemini-2.5-flash' ";
    const std::string notice_end
        = ".\nThe system automatically connected and verified via high-availability model: 'gemini-3.5-flash-lite'.";
    struct Case {
        const char* name;
        json requested_answer; // what "gemini-2.5-flash" answers; the others answer pong
        bool success;
        // Compared in full, unlike the refusal cases further down, because the notice combines the
        // requested model, the reason and the model that worked.
        std::string message;
        std::string working;
        // The models asked, in order; one name means that no fallback took place.
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"requested model answers", GeminiStub::text_answer(pong), true,
         "Connected to Google Gemini Vision (gemini-2.5-flash) successfully!", "gemini-2.5-flash",
         {"gemini-2.5-flash"}},
        {"retired model", GeminiStub::error_answer(404, "NOT_FOUND", "models/gemini-2.5-flash is not found"), true,
         notice_start + "has been retired by Google (404 NOT_FOUND)" + notice_end, "gemini-3.5-flash-lite",
         {"gemini-2.5-flash", "gemini-3.5-flash-lite"}},
        {"quota", GeminiStub::error_answer(429, "RESOURCE_EXHAUSTED", "Quota exceeded"), true,
         notice_start + "exceeds free tier quota (requires Tier 1 Billing)" + notice_end, "gemini-3.5-flash-lite",
         {"gemini-2.5-flash", "gemini-3.5-flash-lite"}},
        {"overloaded", GeminiStub::error_answer(503, "UNAVAILABLE", "The model is overloaded"), true,
         notice_start + "is currently experiencing temporary server load spikes (503 UNAVAILABLE)" + notice_end,
         "gemini-3.5-flash-lite", {"gemini-2.5-flash", "gemini-3.5-flash-lite"}},
        {"refused request ends the chain", GeminiStub::error_answer(400, "INVALID_ARGUMENT", "Bad request"), false,
         "Connection failed: 400 INVALID_ARGUMENT. Bad request", "gemini-2.5-flash", {"gemini-2.5-flash"}},
        {"hang ends by the time-out, chain ended", GeminiStub::hang_answer(), false,
         "Connection failed: Timeout: the Gemini service did not answer within 1500 ms", "gemini-2.5-flash",
         {"gemini-2.5-flash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The requested model gets the answer of the case and the others succeed, so a fallback
        // always ends at the first model of the chain. The list holds a model of another family
        // and a repeated name to test the filter.
        stub_.set_behaviour({{"generate", {{"default", GeminiStub::text_answer(pong)}, {"gemini-2.5-flash", c.requested_answer}}},
                             {"list", GeminiStub::models_answer({{"models/gemini-3.5-flash-lite", "Flash Lite"},
                                                                 {"models/text-bison", "Bison"},
                                                                 {"models/gemini-4-argon", ""},
                                                                 {"models/gemini-3.5-flash-lite", "again"}})}});
        // The stub keeps its record across the cases, so just the names added after this point
        // belong to the current one.
        const std::size_t before = stub_.models_asked().size();
        // The blanks around the key and the "models/" prefix are on purpose: the stub accepts the
        // key and the messages show the bare name, so both were cleaned before use.
        const ConnectionTestResult result = run(std::string("  ") + kTestApiKey + " ", " models/gemini-2.5-flash");
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.working_model, c.working);
        // Kept in a variable so that both iterators below come from the same vector; two separate
        // calls would give iterators of different copies.
        const auto asked = stub_.models_asked();
        EXPECT_EQ(std::vector<std::string>(asked.begin() + before, asked.end()), c.asked);
        // Four listed models become two: text-bison is dropped and the second
        // gemini-3.5-flash-lite is merged with the first, whose position is kept.
        if (c.success)
            EXPECT_EQ(result.models, (std::vector<std::string>{"gemini-3.5-flash-lite", "gemini-4-argon"}));
        else
            EXPECT_TRUE(result.models.empty());
        // The message is checked along with the output because it can contain error text from the
        // service.
        expect_key_kept_secret(output_ + result.message);
    }
    // Copied by value, since the list it is taken from is a temporary. The first recorded request
    // is the ping of the first case, a single text part without an image.
    const auto ping = stub_.requests().front()["body"]["contents"][0]["parts"];
    ASSERT_EQ(ping.size(), 1u);
    EXPECT_EQ(ping[0]["text"], kConnectionTestPrompt);
}

// The default answer would let the models succeed, so a single entry in the record shows that the
// 401 ended the chain.
TEST_F(ConnectionTest, AWrongKeyFailsAtOnceWithoutTryingOtherModels)
{
    stub_.set_generate("default", GeminiStub::text_answer("{}"));
    const ConnectionTestResult result = run("AIzaSyWrongKey", "gemini-3.6-flash");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Connection failed: 401 UNAUTHENTICATED. API key not valid. Please pass a valid API key.");
    EXPECT_EQ(stub_.models_asked(), std::vector<std::string>{"gemini-3.6-flash"});
}

TEST_F(ConnectionTest, EveryModelOverloadedTriesTheWholeChainOnce)
{
    stub_.set_generate("default", GeminiStub::error_answer(503, "UNAVAILABLE", "overloaded"));
    const ConnectionTestResult result = run(kTestApiKey, "gemini-3.6-flash");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Connection failed: 503 UNAVAILABLE. overloaded");
    EXPECT_EQ(result.working_model, "gemini-3.6-flash");
    // The requested model comes first and is skipped at its usual place: 1 + 6 = 7 requests for a
    // chain of 7, with no model asked twice.
    std::vector<std::string> expected{"gemini-3.6-flash"};
    for (const std::string& model : kTestChain)
        if (model != "gemini-3.6-flash")
            expected.push_back(model);
    EXPECT_EQ(stub_.models_asked(), expected);
}

TEST_F(ConnectionTest, InputRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* name;
        std::string key;
        std::string model;
        std::string message_start;
        // The model reported back. With a blank key it is the text exactly as typed, "
        // models/gemini-x" with its leading blank, because that check ends the test before the
        // name is normalised.
        std::string working;
    };
    // A blank key gets its own message without "Connection failed: ", while the other refusals
    // carry that prefix in front of the client's error.
    const Case cases[] = {
        {"empty key", "", "gemini-x", "API key cannot be empty.", "gemini-x"},
        {"blank key", " \t ", " models/gemini-x", "API key cannot be empty.", " models/gemini-x"},
        {"key with a newline", "AIza\nSyX", "gemini-x", "Connection failed: The API key contains", "gemini-x"},
        {"model with spaces", kTestApiKey, "gemini 3 flash", "Connection failed: Invalid model name 'gemini 3 flash'",
         "gemini 3 flash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectionTestResult result = run(c.key, c.model);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message.rfind(c.message_start, 0), 0u) << result.message;
        EXPECT_EQ(result.working_model, c.working);
    }
    // Checked once after the loop, which covers all the cases because they share the stub.
    EXPECT_TRUE(stub_.requests().empty());
}

// The blank name becomes gemini-3.5-flash-lite, the first model of the chain. The list is an
// extra: its 500 error leaves it empty but does not turn a working connection into a failure. The
// answer "ok" also shows that the reply need not be JSON.
TEST_F(ConnectionTest, ABlankModelMeansTheDefaultAndAFailedListingKeepsTheSuccess)
{
    stub_.set_behaviour({{"generate", {{"default", GeminiStub::text_answer("ok")}}},
                         {"list", GeminiStub::error_answer(500, "INTERNAL", "listing broken")}});
    const ConnectionTestResult result = run(kTestApiKey, "  ");
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.working_model, "gemini-3.5-flash-lite");
    EXPECT_TRUE(result.models.empty());
}

TEST_F(ConnectionTest, FetchingModelsKeepsGeminiOnesWithTheirDisplayNames)
{
    // Three models are listed and two are kept, which is the count in the message. Gemini-X passes
    // the filter in spite of its capital letter and keeps its spelling.
    stub_.set_list(GeminiStub::models_answer(
        {{"models/gemini-4-argon", "Gemini 4 Argon"}, {"models/embedding-001", "Embedding"}, {"models/Gemini-X", ""}}));
    FetchModelsResult result = fetch_gemini_models(std::string(" ") + kTestApiKey, endpoint());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Discovered 2 models available on your Google account!");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(result.models, (Pairs{{"gemini-4-argon", "Gemini 4 Argon"}, {"Gemini-X", "Gemini-X"}}));

    // The request itself succeeds here, but a list without a usable model is still reported as a
    // failure, with a message that differs from a service error.
    stub_.set_list(GeminiStub::models_answer({{"models/embedding-001", "Embedding"}}));
    result = fetch_gemini_models(kTestApiKey, endpoint());
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "No Gemini models returned by Google AI Studio.");

    result = fetch_gemini_models("AIzaSyWrongKey", endpoint());
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message,
              "Failed to fetch models: 401 UNAUTHENTICATED. API key not valid. Please pass a valid API key.");
}

} // namespace
} // namespace qv::test
