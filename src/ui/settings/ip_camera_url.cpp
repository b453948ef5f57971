/*
 * Turns the camera form's fields into a stream URL and back, and reduces URLs to an origin that
 * can be compared. Fields hold plain text and URLs hold percent-encoded credentials: the builder
 * encodes, the parser decodes, and the unmasking encodes again before it inserts anything.
 * stream_origin runs the builder first and then url_origin, so a change to the builder's scheme
 * rule also changes which field sets count as one device.
 */
#include "ui/settings/ip_camera_url.h"

#include "utils/text.h"
#include "video/source_url.h"

#include <charconv>

namespace qv {

// The ports named in the labels are only text; the number comes from preset_port, so a new entry
// with an unusual port needs a rule there too.
const std::array<CameraPreset, 13> kCameraPresets{{
    {"VStarcam IP Camera - HD RTSP 720p (/tcp/av0_0, port 10554)", "/tcp/av0_0"},
    {"VStarcam IP Camera - Sub-stream 360p (/tcp/av0_1, port 10554)", "/tcp/av0_1"},
    {"VStarcam IP Camera - Legacy RTSP (/udp/av0_0, port 554)", "/udp/av0_0"},
    {"Generic RTSP Stream (/live/ch0)", "/live/ch0"},
    {"VStarcam IP Camera - HTTP MJPEG Stream (/videostream.cgi)", "/videostream.cgi"},
    {"VStarcam IP Camera - ONVIF Profile S (/onvif1)", "/onvif1"},
    {"Hikvision IP Camera (/Streaming/Channels/101)", "/Streaming/Channels/101"},
    {"Dahua IP Camera (/cam/realmonitor?channel=1&subtype=0)", "/cam/realmonitor?channel=1&subtype=0"},
    {"Reolink / Amcrest (/h264Preview_01_main)", "/h264Preview_01_main"},
    {"Axis Communications (/axis-media/media.amp)", "/axis-media/media.amp"},
    {"Hanwha / ONVIF Profile S (/onvif1)", "/onvif1"},
    {"HTTP / MJPEG Network Stream (/video.mjpg)", "/video.mjpg"},
    {"Custom RTSP Stream Path...", kCustomPresetPath},
}};

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void replace_first(std::string& text, std::string_view from, const std::string& to)
{
    if (const auto at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), to);
}

} // namespace

int preset_port(std::string_view path)
{
    // Matched as a part of the path, so "/tcp/av0_0" and "/tcp/av0_1" both give 10554, while
    // "/udp/av0_0" falls through to 554.
    if (contains(path, "/tcp/av0"))
        return 10554;
    if (contains(path, "videostream.cgi"))
        return 50662;
    if (contains(path, "video.mjpg"))
        return 8080;
    return 554;
}

std::string build_ip_camera_url(const IpCameraFields& fields)
{
    std::string address = trimmed(fields.address);
    if (address.empty())
        address = std::string(kDefaultCameraAddress);
    // Percent-encoded, so a password holding "@", ":", "/", "?", "#" or "&"
    // stays one password (the stream library decodes it before sending).
    const std::string user = percent_encoded(trimmed(fields.user));
    const std::string password = percent_encoded(trimmed(fields.password));
    std::string path = trimmed(fields.path);
    // "live/ch0" becomes "/live/ch0" and an empty path becomes "/", so the path never runs into
    // the port number.
    if (path.empty() || path.front() != '/')
        path.insert(0, "/");
    const std::string host_port = address + ":" + std::to_string(fields.port);

    if (contains(path, "videostream.cgi")) {
        if (!user.empty() && !password.empty())
            return "http://" + user + ":" + password + "@" + host_port + path + "?user=" + user + "&pwd=" + password;
        if (!user.empty())
            return "http://" + user + "@" + host_port + path + "?user=" + user;
        return "http://" + host_port + path;
    }
    const bool http = contains(path, "mjpg") || fields.port == 80 || fields.port == 8080 || fields.port == 50662;
    const std::string scheme = http ? "http" : "rtsp";
    if (user.empty())
        return scheme + "://" + host_port + path;
    if (password.empty())
        return scheme + "://" + user + "@" + host_port + path;
    return scheme + "://" + user + ":" + password + "@" + host_port + path;
}

std::string stream_origin(const IpCameraFields& fields)
{
    // Without credentials, two field sets that differ only in user or password give the same
    // origin.
    IpCameraFields anonymous = fields;
    anonymous.user.clear();
    anonymous.password.clear();
    return url_origin(build_ip_camera_url(anonymous));
}

std::string url_origin(const std::string& url)
{
    const UrlParts parts = split_url(trimmed(url));
    if (!parts.ok || parts.host.empty())
        return {};
    const std::string scheme = lower_case(parts.scheme);
    std::string port = parts.port_text;
    if (port.empty())
        port = scheme == "http" ? "80" : scheme == "https" ? "443" : scheme == "rtsps" ? "322" : "554";
    return scheme + "://" + lower_case(parts.host) + ":" + port;
}

IpCameraFields parse_ip_camera_url(const std::string& url, IpCameraFields defaults)
{
    const UrlParts parts = split_url(trimmed(url));
    if (!parts.ok)
        return defaults;
    if (!parts.host.empty())
        defaults.address = parts.host;
    int port = 0;
    const auto [end, error] =
        std::from_chars(parts.port_text.data(), parts.port_text.data() + parts.port_text.size(), port);
    // The whole text must be a number in range: "554x" stops at the x and "70000" is too large, so
    // both keep the default port.
    if (!parts.port_text.empty() && error == std::errc() && end == parts.port_text.data() + parts.port_text.size() &&
        port >= 1 && port <= 65535)
        defaults.port = port;
    if (!parts.user.empty())
        defaults.user = percent_decoded(parts.user);
    // Tests for presence and not for text, so a password given as empty replaces the default one.
    if (parts.has_password)
        defaults.password = percent_decoded(parts.password);
    // Joined without a separator, so the query text has to bring its own "?".
    if (!parts.path.empty())
        defaults.path = contains(parts.path, "videostream.cgi") ? parts.path : parts.path + parts.query;
    return defaults;
}

std::string unmask_typed_url(const std::string& typed, const std::string& user, const std::string& password)
{
    std::string url = typed;
    const std::string user_text = percent_encoded(trimmed(user));
    const std::string password_text = percent_encoded(trimmed(password));
    const std::string user_info = password_text.empty() ? user_text : user_text + ":" + password_text;
    replace_first(url, "***:***@", user_info.empty() ? std::string() : user_info + "@");
    replace_first(url, "pwd=***", "pwd=" + password_text);
    return url;
}

} // namespace qv
