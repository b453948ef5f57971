#pragma once
// The network camera form of the camera dialog without its widgets: the
// maker presets with their port rule, building the stream URL from address,
// port, credentials and path, splitting a stored URL back into those fields,
// and reading a URL typed over the masked one.

#include <array>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kDefaultCameraAddress = "192.168.1.100";
inline constexpr std::string_view kCustomPresetPath = "custom";

struct CameraPreset {
    std::string_view text;
    std::string_view path; // kCustomPresetPath: the fields stay as they are
};

extern const std::array<CameraPreset, 13> kCameraPresets;

struct IpCameraFields {
    std::string address = std::string(kDefaultCameraAddress);
    int port = 554;
    std::string user = "admin";
    std::string password;
    std::string path = "/live/ch0";
};

// The port a preset's path sets: 10554 for "/tcp/av0", 50662 for the CGI
// stream, 8080 for "video.mjpg", else 554.
int preset_port(std::string_view path);

// The stream URL the fields describe (credentials percent-encoded). "http" for MJPEG
// paths and the ports 80, 8080 and 50662, else "rtsp"; the CGI stream is
// always http and carries the credentials in its query too. A password
// without user name is dropped; an empty address is the default one.
std::string build_ip_camera_url(const IpCameraFields& fields);

// Scheme, host and port of the URL the fields describe, in lower case: two
// field sets with the same origin name the same device.
std::string stream_origin(const IpCameraFields& fields);
// Scheme, host and port of any URL in lower case (the scheme's usual port
// when it names none); empty when it does not read as a URL.
std::string url_origin(const std::string& url);

// The stored URL split into fields (credentials percent-decoded); a part the URL lacks keeps its value in
// `defaults`. The query stays with the path, except the CGI stream's, which
// the builder writes itself.
IpCameraFields parse_ip_camera_url(const std::string& url, IpCameraFields defaults = {});

// A URL typed over the masked one: masked parts left in place ("***:***@",
// "pwd=***") are the user name and password of the fields.
std::string unmask_typed_url(const std::string& typed, const std::string& user, const std::string& password);

} // namespace qv
