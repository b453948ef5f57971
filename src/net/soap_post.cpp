#include "net/soap_post.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace qv {
namespace {

constexpr int kPollMs = 50;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The answer's body is not needed: success is the status alone.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void ensure_curl_initialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

PostResult post_soap(const std::string& url, const std::string& content_type, const std::string& body,
                     std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled)
{
    ensure_curl_initialised();
    PostResult result;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        result.error = "libcurl could not start a request";
        return result;
    }
    const std::string header = "Content-Type: " + content_type;
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(curl_slist_append(nullptr, header.c_str()));
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
    curl_multi_add_handle(multi.get(), handle);

    int running = 1;
    while (running > 0 && !cancelled.load()) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            break;
        if (running > 0)
            curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
    }
    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            code = message->data.result;
    if (code == CURLE_OK)
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.http_status);
    else
        result.error = cancelled.load() ? "cancelled" : curl_easy_strerror(code);
    curl_multi_remove_handle(multi.get(), handle);
    return result;
}

} // namespace qv
