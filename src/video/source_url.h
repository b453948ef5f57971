#pragma once
// How a camera's source text is read: which kind of source it names
// (synthetic scene, USB webcam, network stream, video file), the scene key or
// webcam index it carries, the host and port a network URL points at, the
// TCP reachability pre-check, and the masked form shown in logs and views.

#include "database/camera_source_kind.h"
#include "database/models.h"

#include <string>

namespace qv {

struct ClassifiedSource {
    CameraSourceKind kind = CameraSourceKind::File;
    std::string source;           // trimmed source text
    std::string scene_key;        // Synthetic only
    int webcam_index = 0;         // Webcam only
};

// The first matching rule wins: synthetic (type or "synthetic:" prefix),
// webcam (type or decimal digits only), rtsp/rtsps/http/https URL in any
// letter case (its scheme then lower-cased in `source`), else a file.
ClassifiedSource classify_source(const Camera& camera);

struct NetworkEndpoint {
    std::string host; // empty when the URL cannot be parsed
    int port = 554;
};

// Host and port of a network URL; the port defaults by scheme (rtsp 554,
// rtsps 322, https 443, anything else 80). A URL that cannot be parsed (bad port,
// broken IPv6 brackets) gives no host and port 554.
NetworkEndpoint network_endpoint(const std::string& url);

// The parts of a "scheme://user:password@host:port/path?query" URL as typed
// (no percent-decoding). The user information ends at the same "@" that
// masking uses. ok is false without "://" or with a broken IPv6 bracket.
struct UrlParts {
    bool ok = false;
    std::string scheme;
    std::string user;
    std::string password;
    bool has_password = false;
    std::string host;
    std::string port_text; // empty when the URL names no port
    std::string path;      // from the first "/" after the host, without query
    std::string query;     // with its "?" (and any "#" part), or empty
};
UrlParts split_url(const std::string& url);

// Opens a TCP connection to host:port and closes it at once. False when the
// name does not resolve or no connection is made within timeout_ms; then
// *error (when given) says why ("Connection refused", "timed out after 1500 ms").
bool tcp_reachable(const std::string& host, int port, int timeout_ms, std::string* error = nullptr);

// The source as every view and log line shows it: the user information
// (between "//", or the start, and its "@") becomes "***:***" and every
// "pwd" query value "***" up to the next parameter; host, port, path and the
// rest of the query stay.
// A source without either comes back unchanged. Passwords may hold "@", ":"
// or "?": the user information ends at the last "@" before the query.
std::string masked_source_url(const std::string& source);

} // namespace qv
