#pragma once
// One HTTP exchange with the cloud gateway through libcurl: plain http or
// https only, certificate checks always on, no redirects, a bounded response
// body, and a request body that may be streamed from a callback. Called on the
// cloud worker thread; a request can be aborted from another thread through
// its cancel flag.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

struct HttpRequest {
    enum class Method { Get, Post };
    Method method = Method::Get;
    std::string url;
    std::vector<std::string> headers; // "Name: value"; callers keep control characters out
    std::string body;                 // sent when body_reader is empty
    // Streams the body: fills up to `capacity` bytes and returns how many
    // (0 at the end). Throws to abort the transfer.
    std::function<std::size_t(char* buffer, std::size_t capacity)> body_reader;
    std::uint64_t body_size = 0;      // length of the streamed body
    long timeout_seconds = 10;
    // true: the time-out bounds connecting and every stall (no byte moved for
    // that long), not the whole exchange, so a large upload can take longer.
    bool timeout_is_idle = false;
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
    bool transport_ok = false; // an HTTP answer arrived
    long status = 0;
    std::string body;          // at most kMaxResponseBytes; the rest is read and dropped
    std::string error;         // transport failure text (never holds a header)
};

inline constexpr std::size_t kMaxResponseBytes = 64 * 1024;

HttpResponse perform_http(const HttpRequest& request);

// True when text holds a byte that would end or split a header line.
bool has_control_characters(const std::string& text);

} // namespace qv
