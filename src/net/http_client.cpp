/*
 * Performs a blocking HTTP request by driving one libcurl easy handle inside a private multi
 * handle, so the waiting thread can look at a cancel flag between waits. perform_http sets the
 * options and run_transfer pumps the exchange, during which libcurl calls write_body and read_body
 * back on the same thread. Those callbacks share a Transfer on the stack of perform_http, which
 * records why a callback ended the exchange, since libcurl's own code says only that one did.
 * Transport failures come back in the response, while an exception from the body reader is
 * rethrown to the caller.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

namespace qv {

namespace {

struct EasyCloser {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiCloser {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// How often a running exchange looks at its cancel flag.
constexpr int kCancelPollMs = 50;

// curl_global_init is not safe to race with other curl calls: once per process.
void ensure_curl_initialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpRequest* request = nullptr;
    std::string* response = nullptr;
    bool too_large = false;
    std::exception_ptr reader_error;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::size_t limit = transfer->request->max_response_bytes;
    std::string& body = *transfer->response;
    // This check comes before any of the chunk is stored: with a limit of 65536 and 65000 bytes
    // held, a chunk of 1000 is rejected whole and the body stays at 65000.
    if (transfer->request->larger_response_fails && body.size() + bytes > limit) {
        transfer->too_large = true;
        return 0; // ends the transfer with a write error
    }
    // The excess is cut off here: with a limit of 10 and 8 bytes held, a chunk of 5 adds 2. A
    // limit of 0 keeps nothing.
    if (body.size() < limit)
        body.append(data, std::min(bytes, limit - body.size()));
    // The full chunk is reported even when part of it was dropped, because libcurl takes a smaller
    // count for a write error.
    return bytes;
}

std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    try {
        return transfer->request->body_reader(buffer, size * count);
    } catch (...) {
        // An exception must not unwind through libcurl's C frames, so it is parked here until the
        // transfer is over.
        transfer->reader_error = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

bool cancelled(const HttpRequest& request) { return request.cancel && request.cancel->load(); }

// Runs the exchange, looking at the cancel flag every kCancelPollMs while
// libcurl waits for the network.
CURLcode run_transfer(CURL* handle, const HttpRequest& request)
{
    std::unique_ptr<CURLM, MultiCloser> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    // This value survives when the cancel flag ends the loop before libcurl has posted a result,
    // and perform_http reads it as a cancellation.
    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (running > 0 && !cancelled(request)) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_RECV_ERROR;
            break;
        }
        if (running > 0)
            curl_multi_poll(multi.get(), nullptr, 0, kCancelPollMs, nullptr);
    }
    // The result is available only from the message queue. An exchange that finished just as the
    // flag was set still reports its real result.
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            code = message->data.result;
    curl_multi_remove_handle(multi.get(), handle);
    return code;
}

} // namespace

bool has_control_characters(const std::string& text)
{
    // Without the cast, bytes from 0x80 up, as in UTF-8 text, would be negative where char is
    // signed and would pass for control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

HttpResponse perform_http(const HttpRequest& request)
{
    ensure_curl_initialised();
    HttpResponse response;
    std::unique_ptr<CURL, EasyCloser> curl(curl_easy_init());
    if (!curl) {
        response.error = "HTTP client unavailable";
        return response;
    }
    std::unique_ptr<curl_slist, ListCloser> headers;
    for (const std::string& header : request.headers) {
        curl_slist* appended = curl_slist_append(headers.get(), header.c_str());
        if (!appended) {
            response.error = "Out of memory building the request";
            return response;
        }
        // The append returns the head of the list, the same pointer as before from the second
        // header on. Without the release, reset would free the list it is about to hold.
        headers.release();
        headers.reset(appended);
    }

    Transfer transfer;
    transfer.request = &request;
    transfer.response = &response.body;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Signal-based time-outs do not suit a process in which several threads run requests.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    const long timeout_ms = static_cast<long>(request.timeout.count());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    if (request.timeout_is_idle) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // The option counts whole seconds and 0 would switch the check off, so the value is
        // rounded up and kept at 1 or more: 1500 ms gives 2, 0 ms gives 1.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeout_ms + 999) / 1000));
    } else {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms);
    }
    if (request.method == HttpRequest::Method::Post) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        if (request.body_reader) {
            curl_easy_setopt(handle, CURLOPT_READFUNCTION, &read_body);
            curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_size));
        } else {
            // libcurl keeps this pointer without copying the data, so request.body must stay
            // unchanged until run_transfer returns. The explicit size lets the body hold NUL
            // bytes.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode code = run_transfer(handle, request);
    // This comes before the look at code, because an abort by read_body also yields
    // CURLE_ABORTED_BY_CALLBACK and would pass for a cancellation.
    if (transfer.reader_error)
        std::rethrow_exception(transfer.reader_error);
    if (code != CURLE_OK) {
        response.failure = code == CURLE_OPERATION_TIMEDOUT       ? HttpResponse::Failure::Timeout
                           : code == CURLE_ABORTED_BY_CALLBACK    ? HttpResponse::Failure::Cancelled
                           : transfer.too_large                   ? HttpResponse::Failure::TooLarge
                                                                  : HttpResponse::Failure::Transport;
        response.error = code == CURLE_ABORTED_BY_CALLBACK ? std::string("Request cancelled")
                         : error_text[0]                   ? std::string(error_text)
                                                           : std::string(curl_easy_strerror(code));
        return response;
    }
    // Any HTTP status counts as a transport success, 404 and 500 included; judging it is left to
    // the caller.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.transport_ok = true;
    return response;
}

} // namespace qv
