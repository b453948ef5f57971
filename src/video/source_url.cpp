#include "video/source_url.h"

#include "utils/stream_url.h"
#include "utils/text.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <chrono>
#include <memory>
#include <optional>

namespace qv {
namespace {

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

bool all_digits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// The "host[:port]" part of a URL with its credentials, or nothing when the
// brackets of an IPv6 literal do not match.
std::optional<std::string> authority_of(const std::string& url, std::string& scheme)
{
    const auto scheme_end = url.find("://");
    scheme = lower_case(url.substr(0, scheme_end));
    const std::string rest = url.substr(scheme_end + 3);
    const std::string netloc = rest.substr(0, rest.find_first_of("/?#"));
    const bool open = netloc.find('[') != std::string::npos;
    const bool close = netloc.find(']') != std::string::npos;
    if (open != close)
        return std::nullopt;
    const auto at = netloc.rfind('@');
    return at == std::string::npos ? netloc : netloc.substr(at + 1);
}

struct AddrInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// 0 when connected, else the errno of the failure (ETIMEDOUT at the deadline).
int connect_within(const addrinfo& address, std::chrono::steady_clock::time_point deadline)
{
    Socket socket_fd(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                              address.ai_protocol));
    if (socket_fd.fd() < 0)
        return errno;
    if (::connect(socket_fd.fd(), address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ETIMEDOUT;
        pollfd entry{socket_fd.fd(), POLLOUT, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
        int error = 0;
        socklen_t length = sizeof(error);
        if (::getsockopt(socket_fd.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

} // namespace

ClassifiedSource classify_source(const Camera& camera)
{
    ClassifiedSource parsed;
    parsed.source = trimmed(camera.source);
    const auto type = camera_source_kind_from_text(camera.camera_type);

    if (type == CameraSourceKind::Synthetic || starts_with(parsed.source, "synthetic:")) {
        parsed.kind = CameraSourceKind::Synthetic;
        // The text after the last ":" ("synthetic:retail_shelf"), the whole
        // text when it has none ("demo"), "workstation" when empty.
        const auto colon = parsed.source.rfind(':');
        parsed.scene_key = parsed.source.empty() ? std::string("workstation")
                                             : parsed.source.substr(colon == std::string::npos ? 0 : colon + 1);
        return parsed;
    }
    if (type == CameraSourceKind::Webcam || all_digits(parsed.source)) {
        parsed.kind = CameraSourceKind::Webcam;
        parsed.webcam_index = 0;
        if (all_digits(parsed.source)) {
            int index = 0;
            const auto [end, error] = std::from_chars(parsed.source.data(), parsed.source.data() + parsed.source.size(), index);
            // An index too large for any device cannot be opened.
            parsed.webcam_index = (error == std::errc() && end == parsed.source.data() + parsed.source.size()) ? index : -1;
        }
        return parsed;
    }
    if (!is_network_stream_url(parsed.source))
        return parsed; // a file
    parsed.kind = CameraSourceKind::Network;
    parsed.source = with_lower_case_scheme(parsed.source);
    return parsed;
}

NetworkEndpoint network_endpoint(const std::string& url)
{
    NetworkEndpoint endpoint;
    if (url.find("://") == std::string::npos)
        return endpoint;
    std::string scheme;
    const auto authority = authority_of(url, scheme);
    if (!authority)
        return endpoint;

    std::string host;
    std::string port_text;
    if (const auto open = authority->find('['); open != std::string::npos) {
        const auto close = authority->find(']', open);
        if (close == std::string::npos)
            return endpoint;
        host = authority->substr(open + 1, close - open - 1);
        const std::string after = authority->substr(close + 1);
        if (const auto colon = after.find(':'); colon != std::string::npos)
            port_text = after.substr(colon + 1);
    } else {
        const auto colon = authority->find(':');
        host = authority->substr(0, colon);
        if (colon != std::string::npos)
            port_text = authority->substr(colon + 1);
    }

    int port = scheme == "rtsp" ? 554 : scheme == "rtsps" ? 322 : scheme == "https" ? 443 : 80;
    if (!port_text.empty()) {
        int value = -1;
        const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        if (error != std::errc() || end != port_text.data() + port_text.size() || !all_digits(port_text) ||
            value > 65535)
            return endpoint; // unparseable: no host, port 554
        port = value;
    }
    endpoint.host = lower_case(host);
    endpoint.port = port;
    return endpoint;
}

bool tcp_reachable(const std::string& host, int port, int timeout_ms, std::string* error)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto fail = [&](const std::string& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const std::string timed_out = "timed out after " + std::to_string(timeout_ms) + " ms";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); code != 0 || !found)
        return fail(code != 0 ? std::string(::gai_strerror(code)) : std::string("no address"));
    std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);
    int last_error = ETIMEDOUT;
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(timed_out);
        last_error = connect_within(*address, deadline);
        if (last_error == 0)
            return true;
    }
    return fail(last_error == ETIMEDOUT ? timed_out : std::string(std::strerror(last_error)));
}

namespace {

// Every "pwd=" value of the query (the CGI cameras' second copy of the
// password) becomes "***" whole: a password typed with "&" or "#" in it ends
// only where the next parameter begins.
std::string masked_pwd_values(const std::string& text, std::size_t from)
{
    const std::string lowered = lower_case(text);
    std::string result;
    std::size_t copied = 0;
    std::size_t at = lowered.find("pwd=", from);
    while (at != std::string::npos) {
        const std::size_t value = at + 4;
        if (at > 0 && (lowered[at - 1] == '?' || lowered[at - 1] == '&')) {
            const std::size_t end = query_value_end(text, value);
            result += text.substr(copied, value - copied) + "***";
            copied = end;
        }
        at = lowered.find("pwd=", std::max(value, copied));
    }
    return result + text.substr(copied);
}

} // namespace

UrlParts split_url(const std::string& url)
{
    UrlParts parts;
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos)
        return parts;
    parts.scheme = lower_case(url.substr(0, scheme_end));
    const std::size_t start = scheme_end + 3;
    const std::size_t at = user_info_end(url, start);
    std::size_t host_start = start;
    if (at != std::string::npos && at >= start) {
        const std::string user_info = url.substr(start, at - start);
        const auto colon = user_info.find(':');
        parts.user = user_info.substr(0, colon);
        parts.has_password = colon != std::string::npos;
        if (parts.has_password)
            parts.password = user_info.substr(colon + 1);
        host_start = at + 1;
    }
    const std::size_t host_end = std::min(url.find_first_of("/?#", host_start), url.size());
    const std::string authority = url.substr(host_start, host_end - host_start);
    if (const auto open = authority.find('['); open != std::string::npos) {
        const auto close = authority.find(']', open);
        if (close == std::string::npos)
            return parts;
        parts.host = authority.substr(open + 1, close - open - 1);
        if (const auto colon = authority.find(':', close); colon != std::string::npos)
            parts.port_text = authority.substr(colon + 1);
    } else if (authority.find(']') != std::string::npos) {
        return parts;
    } else {
        const auto colon = authority.find(':');
        parts.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            parts.port_text = authority.substr(colon + 1);
    }
    const std::string rest = url.substr(host_end);
    const std::size_t query = std::min(rest.find_first_of("?#"), rest.size());
    parts.path = rest.substr(0, query);
    parts.query = rest.substr(query);
    parts.ok = true;
    return parts;
}

std::string masked_source_url(const std::string& source)
{
    const auto slashes = source.find("//");
    std::size_t start = slashes != std::string::npos ? slashes + 2 : 0;
    std::size_t at = user_info_end(source, start);
    // A "//" after the credentials (a path such as "user:pw@host//x") must not
    // leave them visible: mask from the start of the text then.
    if (at != std::string::npos && at < start) {
        start = 0;
        at = user_info_end(source, 0);
    }
    if (at == std::string::npos)
        return masked_pwd_values(source, start);
    return source.substr(0, start) + "***:***@" + masked_pwd_values(source.substr(at + 1), 0);
}

} // namespace qv
