/*
 * Posts a prepared body through perform_http and reduces the outcome to the HTTP status when the
 * server answered, whatever that status is, or to an error text with status 0.
 */
#include "net/soap_post.h"

#include "net/http_client.h"

namespace qv {

PostResult post_soap(const std::string& url, const std::string& content_type, const std::string& body,
                     std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled)
{
    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = url;
    request.headers = {"Content-Type: " + content_type};
    request.body = body;
    request.timeout = timeout;
    request.max_response_bytes = 0; // success is the status alone
    // Only the address is stored, so the flag must outlive the call.
    request.cancel = &cancelled;
    const HttpResponse response = perform_http(request);
    PostResult result;
    if (response.transport_ok)
        result.http_status = response.status;
    else
        result.error = response.failure == HttpResponse::Failure::Cancelled ? "cancelled" : response.error;
    return result;
}

} // namespace qv
