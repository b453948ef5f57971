#include "vision/gemini_client.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <mutex>

namespace qv {
namespace {

using nlohmann::json;

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// libcurl's global set-up is not safe to race with the first easy handle.
void ensure_curl_ready()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string body;
    bool overflow = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    if (sink->body.size() + bytes > GeminiClient::kMaxAnswerBytes) {
        sink->overflow = true;
        return 0; // libcurl ends the transfer with a write error
    }
    sink->body.append(data, bytes);
    return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

std::string base64(const std::string& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(std::max(0, written)));
    return out;
}

std::string request_body(const std::vector<GeminiPart>& parts)
{
    json list = json::array();
    for (const GeminiPart& part : parts) {
        if (part.mime_type.empty())
            list.push_back({{"text", part.text}});
        else
            list.push_back({{"inline_data", {{"mime_type", part.mime_type}, {"data", base64(part.bytes)}}}});
    }
    return json{{"contents", json::array({{{"role", "user"}, {"parts", std::move(list)}}})}}.dump();
}

std::string string_member(const json& object, const char* name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "404 NOT_FOUND. models/x is not found", as the service words its errors.
std::string http_error_text(long status, const std::string& body)
{
    std::string text = std::to_string(status);
    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_object()) {
        const json& error = parsed["error"];
        const std::string code_word = string_member(error, "status");
        const std::string message = string_member(error, "message");
        text += " " + (code_word.empty() ? std::string("HTTP error") : code_word);
        if (!message.empty())
            text += ". " + message;
        return text;
    }
    return text + " HTTP error";
}

std::string unsendable_key_error(const std::string& api_key)
{
    return api_key.empty() ? "No API key"
                           : "The API key contains blanks, line breaks or other characters that cannot be sent";
}

std::string printable(const std::string& text)
{
    std::string out = text;
    std::replace_if(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
    return out;
}

} // namespace

struct GeminiClient::HttpResult {
    long status = 0;
    std::string body;
    std::string error; // transport failure; empty when an HTTP answer arrived
};

GeminiClient::GeminiClient(std::string api_key, GeminiEndpoint endpoint, std::shared_ptr<const std::atomic<bool>> cancel)
    : api_key_(std::move(api_key)), endpoint_(std::move(endpoint)), cancel_(std::move(cancel))
{
    while (!endpoint_.base_url.empty() && endpoint_.base_url.back() == '/')
        endpoint_.base_url.pop_back();
}

bool GeminiClient::is_valid_model_id(const std::string& model)
{
    if (model.empty() || model.size() > 128)
        return false;
    return std::all_of(model.begin(), model.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_';
    });
}

bool GeminiClient::is_sendable_key(const std::string& api_key)
{
    return !api_key.empty() && std::all_of(api_key.begin(), api_key.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
}

std::string GeminiClient::redacted(std::string text) const
{
    if (api_key_.empty())
        return text;
    for (auto at = text.find(api_key_); at != std::string::npos; at = text.find(api_key_, at))
        text.replace(at, api_key_.size(), "[key hidden]");
    return text;
}

GeminiClient::HttpResult GeminiClient::perform(const std::string& url, const std::string* post_body) const
{
    HttpResult result;
    if (cancel_ && cancel_->load()) {
        result.error = "Cancelled";
        return result;
    }
    ensure_curl_ready();
    EasyHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        result.error = "Connection error: the HTTP client could not start";
        return result;
    }
    // The key goes only into this header; the header list dies with the call.
    HeaderList headers(nullptr, &curl_slist_free_all);
    for (const std::string& line : {std::string("x-goog-api-key: ") + api_key_, std::string("Accept: application/json"),
                                    std::string("Content-Type: application/json"), std::string("Expect:")}) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) {
            result.error = "Connection error: out of memory";
            return result;
        }
        headers.release();
        headers.reset(grown);
    }
    Sink sink;
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L); // time-outs without SIGALRM: calls run on many threads
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(endpoint_.timeout.count()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, cancel_.get());
    if (post_body) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, post_body->data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
    }
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        if (code == CURLE_OPERATION_TIMEDOUT)
            result.error = "Timeout: the Gemini service did not answer within "
                + std::to_string(endpoint_.timeout.count()) + " ms";
        else if (code == CURLE_ABORTED_BY_CALLBACK)
            result.error = "Cancelled";
        else if (code == CURLE_WRITE_ERROR && sink.overflow)
            result.error = "The answer of the Gemini service is larger than "
                + std::to_string(kMaxAnswerBytes / (1024 * 1024)) + " MB";
        else
            result.error = "Connection error: " + std::string(error_buffer[0] ? error_buffer : curl_easy_strerror(code));
        result.error = redacted(printable(result.error));
        return result;
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    result.body = std::move(sink.body);
    return result;
}

GeminiTextReply GeminiClient::generate_content(const std::string& model, const std::vector<GeminiPart>& parts) const
{
    if (!is_sendable_key(api_key_))
        return {std::nullopt, unsendable_key_error(api_key_)};
    if (!is_valid_model_id(model))
        return {std::nullopt, "Invalid model name '" + printable(model) + "' (letters, digits, '.', '-' and '_' only)"};
    const std::string body = request_body(parts);
    const HttpResult http = perform(endpoint_.base_url + "/models/" + model + ":generateContent", &body);
    if (!http.error.empty())
        return {std::nullopt, http.error};
    if (http.status < 200 || http.status >= 300)
        return {std::nullopt, redacted(printable(http_error_text(http.status, http.body)))};

    const json answer = json::parse(http.body, nullptr, false);
    if (!answer.is_object())
        return {std::nullopt, "Unreadable answer from the Gemini service"};
    std::string text;
    const auto candidates = answer.find("candidates");
    if (candidates != answer.end() && candidates->is_array() && !candidates->empty()) {
        const json& first = (*candidates)[0];
        if (first.is_object() && first.contains("content") && first["content"].is_object()) {
            const json& content = first["content"];
            if (content.contains("parts") && content["parts"].is_array())
                for (const json& part : content["parts"])
                    if (part.is_object())
                        text += string_member(part, "text");
        }
    }
    if (!text.empty())
        return {std::move(text), {}};
    if (answer.contains("promptFeedback") && answer["promptFeedback"].is_object()) {
        const std::string reason = string_member(answer["promptFeedback"], "blockReason");
        if (!reason.empty())
            return {std::nullopt, "The request was blocked (" + printable(reason) + ")"};
    }
    return {std::nullopt, "The model returned no text"};
}

GeminiModelsReply GeminiClient::list_models() const
{
    if (!is_sendable_key(api_key_))
        return {std::nullopt, unsendable_key_error(api_key_)};
    std::vector<GeminiModelInfo> models;
    std::string page_token;
    for (int page = 0; page < kMaxModelPages; ++page) {
        std::string url = endpoint_.base_url + "/models?pageSize=1000";
        if (!page_token.empty()) {
            // The token comes from the service: escaped, it cannot change the request.
            std::unique_ptr<char, decltype(&curl_free)> escaped(
                curl_easy_escape(nullptr, page_token.c_str(), static_cast<int>(page_token.size())), &curl_free);
            if (!escaped)
                break;
            url += "&pageToken=" + std::string(escaped.get());
        }
        const HttpResult http = perform(url, nullptr);
        if (!http.error.empty())
            return {std::nullopt, http.error};
        if (http.status < 200 || http.status >= 300)
            return {std::nullopt, redacted(printable(http_error_text(http.status, http.body)))};
        const json answer = json::parse(http.body, nullptr, false);
        if (!answer.is_object())
            return {std::nullopt, "Unreadable answer from the Gemini service"};
        const auto listed = answer.find("models");
        if (listed != answer.end() && listed->is_array())
            for (const json& model : *listed)
                if (model.is_object() && !string_member(model, "name").empty())
                    models.push_back({string_member(model, "name"), string_member(model, "displayName")});
        page_token = string_member(answer, "nextPageToken");
        if (page_token.empty())
            break;
    }
    return {std::move(models), {}};
}

} // namespace qv
