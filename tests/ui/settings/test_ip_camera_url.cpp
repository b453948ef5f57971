// The network camera form without its widgets: the URL built from the
// fields, a stored URL split back into them, and a URL typed over the
// masked one.

#include "ui/settings/ip_camera_url.h"
#include "video/source_url.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct BuildCase {
    const char* name;
    IpCameraFields fields;
    const char* url;
    const char* shown; // as the Full Stream URL field shows it
};

IpCameraFields fields(const char* address, int port, const char* user, const char* password, const char* path)
{
    return {address, port, user, password, path};
}

class BuildIpCameraUrl : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildIpCameraUrl, FieldsGiveTheUrlAndItsMaskedForm)
{
    const BuildCase& c = GetParam();
    const std::string url = build_ip_camera_url(c.fields);
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(masked_source_url(url), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildIpCameraUrl,
    ::testing::Values(
        BuildCase{"DahuaQuery", fields("10.0.0.8", 554, "admin", "", "/cam/realmonitor?channel=1&subtype=0"),
                  "rtsp://admin@10.0.0.8:554/cam/realmonitor?channel=1&subtype=0",
                  "rtsp://***:***@10.0.0.8:554/cam/realmonitor?channel=1&subtype=0"},
        BuildCase{"MjpegCgiCredentialsTwice", fields("10.0.0.9", 50662, "admin", "s3:cr@t", "/videostream.cgi"),
                  "http://admin:s3%3Acr%40t@10.0.0.9:50662/videostream.cgi?user=admin&pwd=s3%3Acr%40t",
                  "http://***:***@10.0.0.9:50662/videostream.cgi?user=admin&pwd=***"},
        BuildCase{"PasswordWithUrlCharactersIsEncoded", fields("cam", 554, "ops team", "a@b/c?d#e&f", "/live"),
                  "rtsp://ops%20team:a%40b%2Fc%3Fd%23e%26f@cam:554/live", "rtsp://***:***@cam:554/live"},
        BuildCase{"CgiPasswordWithAmpersandIsMaskedWhole", fields("cam", 50662, "admin", "x&y#z", "/videostream.cgi"),
                  "http://admin:x%26y%23z@cam:50662/videostream.cgi?user=admin&pwd=x%26y%23z",
                  "http://***:***@cam:50662/videostream.cgi?user=admin&pwd=***"},
        BuildCase{"MjpegCgiUserOnly", fields("cam", 50662, "admin", "", "/videostream.cgi"),
                  "http://admin@cam:50662/videostream.cgi?user=admin", "http://***:***@cam:50662/videostream.cgi?user=admin"},
        BuildCase{"MjpegCgiAnonymous", fields("cam", 81, "", "", "videostream.cgi"), "http://cam:81/videostream.cgi",
                  "http://cam:81/videostream.cgi"},
        BuildCase{"Port8080IsHttp", fields("cam", 8080, "admin", "pw", "/live/ch0"), "http://admin:pw@cam:8080/live/ch0",
                  "http://***:***@cam:8080/live/ch0"},
        BuildCase{"Port80IsHttp", fields("cam", 80, "", "", "/h264"), "http://cam:80/h264", "http://cam:80/h264"},
        BuildCase{"MjpgPathIsHttp", fields("cam", 554, "", "", "/video.mjpg"), "http://cam:554/video.mjpg",
                  "http://cam:554/video.mjpg"},
        BuildCase{"EmptyPathIsSlash", fields("cam", 554, "", "", "  "), "rtsp://cam:554/", "rtsp://cam:554/"},
        BuildCase{"PathGetsItsSlash", fields(" cam ", 554, " admin ", " pw ", " h264 "), "rtsp://admin:pw@cam:554/h264",
                  "rtsp://***:***@cam:554/h264"},
        BuildCase{"PasswordWithoutUserDropped", fields("cam", 554, "", "secret", "/live"), "rtsp://cam:554/live",
                  "rtsp://cam:554/live"},
        BuildCase{"EmptyAddressIsTheDefault", fields("", 554, "", "", "/live/ch0"), "rtsp://192.168.1.100:554/live/ch0",
                  "rtsp://192.168.1.100:554/live/ch0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PresetPort, PathsSetTheirPorts)
{
    EXPECT_EQ(preset_port("/tcp/av0_1"), 10554);
    EXPECT_EQ(preset_port("/videostream.cgi"), 50662);
    EXPECT_EQ(preset_port("/video.mjpg"), 8080);
    EXPECT_EQ(preset_port("/udp/av0_0"), 554);
    EXPECT_EQ(preset_port("/cam/realmonitor?channel=1&subtype=0"), 554);
    EXPECT_EQ(kCameraPresets.size(), 13u);
    EXPECT_EQ(kCameraPresets.back().path, kCustomPresetPath);
}

struct ParseCase {
    const char* name;
    const char* url;
    IpCameraFields expected;
};

class ParseIpCameraUrl : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseIpCameraUrl, StoredUrlFillsTheFields)
{
    const ParseCase& c = GetParam();
    const IpCameraFields parsed = parse_ip_camera_url(c.url);
    EXPECT_EQ(parsed.address, c.expected.address);
    EXPECT_EQ(parsed.port, c.expected.port);
    EXPECT_EQ(parsed.user, c.expected.user);
    EXPECT_EQ(parsed.password, c.expected.password);
    EXPECT_EQ(parsed.path, c.expected.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseIpCameraUrl,
    ::testing::Values(
        ParseCase{"NoUserKeepsAdmin", "rtsp://10.1.1.5:8554/live", fields("10.1.1.5", 8554, "admin", "", "/live")},
        ParseCase{"PasswordWithAtAndColon", "rtsp://ops:p@ss:w0rd@cam.local/h264",
                  fields("cam.local", 554, "ops", "p@ss:w0rd", "/h264")},
        ParseCase{"DahuaKeepsItsQuery", "rtsp://admin:x@10.0.0.8:554/cam/realmonitor?channel=1&subtype=0",
                  fields("10.0.0.8", 554, "admin", "x", "/cam/realmonitor?channel=1&subtype=0")},
        ParseCase{"CgiQueryIsRebuilt", "http://admin:pw@cam:50662/videostream.cgi?user=admin&pwd=pw",
                  fields("cam", 50662, "admin", "pw", "/videostream.cgi")},
        ParseCase{"EncodedCredentialsAreDecoded", "rtsp://ops%20team:a%40b%2Fc%3Fd%23e%26f@cam:554/live",
                  fields("cam", 554, "ops team", "a@b/c?d#e&f", "/live")},
        ParseCase{"NoPathKeepsTheDefault", "rtsp://cam", fields("cam", 554, "admin", "", "/live/ch0")},
        ParseCase{"BadPortKeepsTheDefault", "rtsp://cam:99999/x", fields("cam", 554, "admin", "", "/x")},
        ParseCase{"NotAUrl", "C:/videos/a.mp4", fields("192.168.1.100", 554, "admin", "", "/live/ch0")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IpCameraUrl, RebuildingAParsedUrlGivesItBack)
{
    for (const char* url : {"rtsp://admin:p%40ss@10.0.0.8:554/cam/realmonitor?channel=1&subtype=0",
                            "http://admin:pw@cam:50662/videostream.cgi?user=admin&pwd=pw",
                            "http://admin:pw@cam:8080/video.mjpg"})
        EXPECT_EQ(build_ip_camera_url(parse_ip_camera_url(url)), url);
}

TEST(UnmaskTypedUrl, MaskedPartsLeftInPlaceTakeTheFieldValues)
{
    EXPECT_EQ(unmask_typed_url("rtsp://***:***@cam:554/other", "admin", "pw"), "rtsp://admin:pw@cam:554/other");
    EXPECT_EQ(unmask_typed_url("rtsp://***:***@cam/x", "admin", ""), "rtsp://admin@cam/x");
    EXPECT_EQ(unmask_typed_url("http://***:***@cam:50662/videostream.cgi?user=admin&pwd=***", "admin", "a@b"),
              "http://admin:a%40b@cam:50662/videostream.cgi?user=admin&pwd=a%40b");
    EXPECT_EQ(unmask_typed_url("rtsp://me:typed@cam/x", "admin", "pw"), "rtsp://me:typed@cam/x");
}

} // namespace
} // namespace qv
