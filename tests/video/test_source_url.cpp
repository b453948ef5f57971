// How a camera's source text is read: kinds, scene keys, webcam indices,
// network endpoints by scheme, the reachability pre-check and masking.

#include "support/stream_servers.h"
#include "utils/text.h"
#include "video/source_url.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace qv {
namespace {

Camera camera_with(std::string type, std::string source)
{
    Camera camera;
    camera.camera_type = std::move(type);
    camera.source = std::move(source);
    return camera;
}

struct ClassifyCase {
    const char* type;
    const char* source;
    CameraSourceKind kind;
    const char* scene_key;
    int webcam_index;
};

class ClassifySource : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifySource, FirstMatchingRuleWins)
{
    const ClassifyCase& c = GetParam();
    const ClassifiedSource parsed = classify_source(camera_with(c.type, c.source));
    EXPECT_EQ(parsed.kind, c.kind);
    if (c.kind == CameraSourceKind::Synthetic) {
        EXPECT_EQ(parsed.scene_key, c.scene_key);
    }
    if (c.kind == CameraSourceKind::Webcam) {
        EXPECT_EQ(parsed.webcam_index, c.webcam_index);
    }
    if (c.kind == CameraSourceKind::Network) {
        // The stream library matches schemes by their lower-case names only.
        const std::string scheme = parsed.source.substr(0, parsed.source.find("://"));
        EXPECT_EQ(scheme, lower_case(scheme));
        EXPECT_EQ(lower_case(parsed.source), lower_case(c.source));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ClassifySource,
    ::testing::Values(
        ClassifyCase{"rtsp", "synthetic:retail_shelf", CameraSourceKind::Synthetic, "retail_shelf", 0},
        ClassifyCase{"synthetic", "demo", CameraSourceKind::Synthetic, "demo", 0},
        ClassifyCase{"synthetic", "", CameraSourceKind::Synthetic, "workstation", 0},
        ClassifyCase{"SYNTHETIC", "  a:b:lobby  ", CameraSourceKind::Synthetic, "lobby", 0},
        ClassifyCase{"synthetic", "rtsp://cam/live", CameraSourceKind::Synthetic, "//cam/live", 0},
        ClassifyCase{"rtsp", "2", CameraSourceKind::Webcam, "", 2},
        ClassifyCase{"webcam", "front", CameraSourceKind::Webcam, "", 0},
        ClassifyCase{"Webcam", "", CameraSourceKind::Webcam, "", 0},
        ClassifyCase{"file", " 12 ", CameraSourceKind::Webcam, "", 12},
        ClassifyCase{"webcam", "99999999999999999999", CameraSourceKind::Webcam, "", -1},
        ClassifyCase{"rtsp", "rtsp://10.0.0.5/stream", CameraSourceKind::Network, "", 0},
        ClassifyCase{"http", "http://cam/video.mjpg", CameraSourceKind::Network, "", 0},
        ClassifyCase{"rtsp", "https://cam/live", CameraSourceKind::Network, "", 0},
        ClassifyCase{"rtsp", "RTSP://cam/live", CameraSourceKind::Network, "", 0},
        ClassifyCase{"rtsp", "rtsps://cam/live", CameraSourceKind::Network, "", 0},
        ClassifyCase{"file", "Https://cam/live", CameraSourceKind::Network, "", 0},
        ClassifyCase{"file", "/videos/lobby.mp4", CameraSourceKind::File, "", 0},
        ClassifyCase{"rtsp", "-1", CameraSourceKind::File, "", 0}));

struct EndpointCase {
    const char* url;
    const char* host;
    int port;
};

class NetworkEndpointOf : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(NetworkEndpointOf, PortComesFromTheUrlOrItsScheme)
{
    const EndpointCase& c = GetParam();
    const NetworkEndpoint endpoint = network_endpoint(c.url);
    EXPECT_EQ(endpoint.host, c.host);
    EXPECT_EQ(endpoint.port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, NetworkEndpointOf,
    ::testing::Values(EndpointCase{"rtsp://cam.local/live", "cam.local", 554},
                      EndpointCase{"https://cam.local/live", "cam.local", 443},
                      EndpointCase{"rtsps://cam.local/live", "cam.local", 322},
                      EndpointCase{"RTSP://Cam.Local/live", "cam.local", 554},
                      EndpointCase{"http://cam.local/video.mjpg", "cam.local", 80},
                      EndpointCase{"rtsp://admin:p%40ss@192.168.1.20:8554/h264?x=1", "192.168.1.20", 8554},
                      EndpointCase{"http://user:pw@Cam.Local:8080", "cam.local", 8080},
                      EndpointCase{"rtsp://[fe80::1]:7000/live", "fe80::1", 7000},
                      EndpointCase{"rtsp://[fe80::1]/live", "fe80::1", 554},
                      EndpointCase{"http://cam:/x", "cam", 80},
                      // Cannot be parsed: no host (no pre-check) and port 554.
                      EndpointCase{"rtsp://", "", 554},
                      EndpointCase{"http://:99999/x", "", 554},
                      EndpointCase{"http://cam:80a/x", "", 554},
                      EndpointCase{"rtsp://[fe80::1/live", "", 554}));

struct MaskCase {
    const char* source;
    const char* masked;
};

class MaskedSource : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedSource, CredentialsNeverShow)
{
    EXPECT_EQ(masked_source_url(GetParam().source), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, MaskedSource,
    ::testing::Values(MaskCase{"rtsp://admin:Secr3t@10.0.0.5:554/Streaming/101", "rtsp://***:***@10.0.0.5:554/Streaming/101"},
                      MaskCase{"rtsp://admin:p@ss@cam/live", "rtsp://***:***@cam/live"},
                      MaskCase{"http://token@cam/video", "http://***:***@cam/video"},
                      MaskCase{"admin:pw@cam:554/live", "***:***@cam:554/live"},
                      MaskCase{"admin:pw@cam//live", "***:***@cam//live"},
                      MaskCase{"rtsp://cam:554/live", "rtsp://cam:554/live"},
                      MaskCase{"synthetic:workstation", "synthetic:workstation"},
                      MaskCase{"", ""},
                      // Passwords holding "@", ":" or "?": host, port and path stay readable.
                      MaskCase{"rtsp://admin:a:b@c@10.0.0.9:554/live", "rtsp://***:***@10.0.0.9:554/live"},
                      MaskCase{"rtsp://admin:pa?ss@cam/live", "rtsp://***:***@cam/live"},
                      // The CGI form carries the password twice; both are masked.
                      MaskCase{"http://admin:p@ss@cam:50662/videostream.cgi?user=admin&pwd=p@ss",
                               "http://***:***@cam:50662/videostream.cgi?user=admin&pwd=***"},
                      MaskCase{"http://cam/videostream.cgi?user=admin&pwd=s:e@c&resolution=32&rate=0",
                               "http://cam/videostream.cgi?user=admin&pwd=***&resolution=32&rate=0"},
                      // A "pwd" value typed with "&" or "#" is masked whole, up to the next parameter.
                      MaskCase{"http://cam/a.cgi?PWD=x#frag", "http://cam/a.cgi?PWD=***"},
                      MaskCase{"http://cam/v.cgi?user=a&pwd=ab&cd#ef&rate=0", "http://cam/v.cgi?user=a&pwd=***&rate=0"},
                      MaskCase{"http://cam/v.cgi?pwd=x&y=&z", "http://cam/v.cgi?pwd=***&y=&z"},
                      MaskCase{"http://cam/a.cgi?mypwd=x&pwd=", "http://cam/a.cgi?mypwd=x&pwd=***"},
                      // An "@" in a query value is no user information.
                      MaskCase{"http://cam/x.cgi?user=me@site.org", "http://cam/x.cgi?user=me@site.org"},
                      MaskCase{"C:/videos/lobby.mp4", "C:/videos/lobby.mp4"},
                      MaskCase{"0", "0"}));

TEST(TcpReachable, ListeningPortIsReachableAndClosedPortFailsAtOnce)
{
    qv::test::ensure_core_application();
    const int closed = qv::test::free_local_port();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tcp_reachable("127.0.0.1", closed, 1500));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1700));

    qv::test::StreamServer server(qv::test::StreamServer::Kind::Mjpeg, qv::test::free_local_port());
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(tcp_reachable("127.0.0.1", server.port(), 1500));
    EXPECT_TRUE(tcp_reachable("localhost", server.port(), 1500));
}

TEST(TcpReachable, NamesThatCannotResolveFailWithinTheTimeOut)
{
    for (const std::string& host : {std::string(2000, 'a'), std::string("no_such_host.invalid"), std::string()}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(tcp_reachable(host, 554, 1500)) << host.substr(0, 40);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000)) << host.substr(0, 40);
    }
}

} // namespace
} // namespace qv
