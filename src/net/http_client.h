#pragma once
// One HTTP exchange through libcurl: plain http or https only, certificate
// checks always on, no redirects, a bounded response body, and a request body
// that may be streamed from a callback. Callable from any thread (each call
// has its own handles); a request can be aborted from another thread through
// its cancel flag, which is looked at every 50 ms.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

inline constexpr std::size_t kMaxResponseBytes = 64 * 1024;

struct HttpRequest {
    enum class Method { Get, Post };
    Method method = Method::Get;
    std::string url;
    std::vector<std::string> headers; // "Name: value"; callers keep control characters out
    std::string body;                 // sent when body_reader is empty
    // Streams the body: fills up to `capacity` bytes and returns how many
    // (0 at the end). Throws to abort the transfer.
    std::function<std::size_t(char* buffer, std::size_t capacity)> body_reader;
    std::uint64_t body_size = 0; // length of the streamed body
    std::chrono::milliseconds timeout{10000};
    // true: the time-out bounds connecting and every stall (no byte moved for
    // that long, in whole seconds), not the whole exchange, so a large upload
    // can take longer.
    bool timeout_is_idle = false;
    // What is kept of the answer; the rest is read and dropped, or, with
    // larger_response_fails, ends the exchange as TooLarge.
    std::size_t max_response_bytes = kMaxResponseBytes;
    bool larger_response_fails = false;
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
    enum class Failure { None, Timeout, Cancelled, TooLarge, Transport };
    bool transport_ok = false; // an HTTP answer arrived
    Failure failure = Failure::None;
    long status = 0;
    std::string body;  // at most max_response_bytes
    std::string error; // transport failure text (never holds a header)
};

HttpResponse perform_http(const HttpRequest& request);

// True when text holds a byte that would end or split a header line.
bool has_control_characters(const std::string& text);

} // namespace qv
