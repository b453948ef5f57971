// Where the API key and the backups may go, and how the endpoint is shown.

#include "cloud/cloud_sync_config.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

TEST(CloudEndpoint, HttpsOrThisMachineOnlyAndNoCredentials)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://cloud.quorvantel.example/api/v1", true},
        {"HTTPS://Cloud.Example/api", true},
        {"http://127.0.0.1:8000/api/v1", true},
        {"http://127.10.0.3/api", true},
        {"http://localhost:8000/api", true},
        {"HtTp://LOCALHOST/api", true},
        {"http://[::1]:8000/api", true},
        {"http://cloud.example/api", false},
        {"http://10.0.0.5/api", false},
        {"http://127.0.0.1.evil.example/api", false},
        {"http://localhost.evil.example/api", false},
        {"https://ops:pw@cloud.example/api", false},
        {"http://ops@127.0.0.1/api", false},
        {"ftp://cloud.example/api", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& [url, safe] : cases)
        EXPECT_EQ(is_safe_cloud_endpoint(url), safe) << url;
}

TEST(CloudEndpoint, UserInformationIsMaskedWhereverItIsShown)
{
    EXPECT_EQ(masked_cloud_endpoint("https://ops:s3cret@cloud.example/api"), "https://***@cloud.example/api");
    EXPECT_EQ(masked_cloud_endpoint("https://ops@cloud.example/api"), "https://***@cloud.example/api");
    EXPECT_EQ(masked_cloud_endpoint("https://cloud.example/api"), "https://cloud.example/api");
    EXPECT_EQ(masked_cloud_endpoint("http://127.0.0.1:8000/api/v1"), "http://127.0.0.1:8000/api/v1");
}

} // namespace
} // namespace qv::test
