#pragma once
// How a camera's source text is read: which kind of source it names
// (synthetic scene, USB webcam, network stream, video file), the scene key or
// webcam index it carries, the host and port a network URL points at, the
// TCP reachability pre-check, and the masked form shown in logs and views.

#include "database/models.h"

#include <string>

namespace qv {

enum class SourceKind { Synthetic, Webcam, Network, File };

struct SourceSpec {
    SourceKind kind = SourceKind::File;
    std::string source;           // trimmed source text
    std::string scene_key;        // Synthetic only
    int webcam_index = 0;         // Webcam only
};

// The first matching rule wins: synthetic (type or "synthetic:" prefix),
// webcam (type or decimal digits only), rtsp/http/https URL, else a file.
SourceSpec classify_source(const Camera& camera);

struct NetworkEndpoint {
    std::string host; // empty when the URL cannot be parsed
    int port = 554;
};

// Host and port of a network URL; the port defaults by scheme (rtsp 554,
// https 443, anything else 80). A URL that cannot be parsed (bad port,
// broken IPv6 brackets) gives no host and port 554.
NetworkEndpoint network_endpoint(const std::string& url);

// Opens a TCP connection to host:port and closes it at once. False when the
// name does not resolve or no connection is made within timeout_ms.
bool tcp_reachable(const std::string& host, int port, int timeout_ms);

// Replaces the credentials between "//" (or the start) and the last "@" with
// "***:***"; a source without "@" comes back unchanged.
std::string masked_source_url(const std::string& source);

} // namespace qv
