#pragma once
// Common ground of the Gemini tests: a running stub of the service, the
// process-wide endpoint pointed at it, and the test's API key, which must
// never show up anywhere but in the request header.

#include "support/gemini_stub.h"
#include "vision/gemini_endpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace qv::test {

inline constexpr const char* kTestApiKey = "AIzaSyTest-0123456789-secret";

class GeminiStubTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(stub_.start()) << "the Gemini stub did not start"; }

    GeminiEndpoint endpoint(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const
    {
        return {stub_.base_url(), timeout};
    }

    // Nothing the program sent or logged holds the key; every request that
    // arrived carried it in its header.
    void expect_key_kept_secret(const std::string& output)
    {
        EXPECT_EQ(output.find(kTestApiKey), std::string::npos) << output;
        EXPECT_EQ(stub_.request_log_text().find(kTestApiKey), std::string::npos);
        for (const auto& request : stub_.requests())
            EXPECT_TRUE(request["key_header_ok"].get<bool>()) << request.dump();
    }

    GeminiStub stub_{kTestApiKey};
};

} // namespace qv::test
