#pragma once
// One HTTP POST of a SOAP request through the HTTP client, bounded by a time-out and
// abandoned within about 50 ms once `cancelled` turns true (the owner is
// going away). Callable from any thread; each call has its own handles.

#include <atomic>
#include <chrono>
#include <string>

namespace qv {

struct PostResult {
    long http_status = 0; // 0 when no answer came
    std::string error;    // libcurl's reason when no answer came
};

PostResult post_soap(const std::string& url, const std::string& content_type, const std::string& body,
                     std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled);

} // namespace qv
