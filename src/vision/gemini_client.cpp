/*
 * Sends requests to the Gemini service and reduces each outcome to a value or an error text.
 * generate_content and list_models check their input first, then go through perform_json, which
 * uses perform for the exchange and turns transport failures, HTTP errors and unreadable bodies
 * into one error string. The error texts are more than display: the model chain searches them for
 * codes such as 404 or 503 to decide whether to try another model.
 */
#include "vision/gemini_client.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>

namespace qv {
namespace {

using nlohmann::json;

std::string base64(const std::string& bytes)
{
    // Every 3 bytes or part of them take 4 characters, and EVP_EncodeBlock also writes a closing
    // NUL, hence the extra 1. For 5 bytes that is 9 reserved, 8 written, and the resize drops the
    // NUL.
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
        // The MIME type alone decides the kind of part; with it empty, any bytes are ignored.
        if (part.mime_type.empty())
            list.push_back({{"text", part.text}});
        else
            list.push_back({{"inline_data", {{"mime_type", part.mime_type}, {"data", base64(part.bytes)}}}});
    }
    // dump() throws when a text is not valid UTF-8, so callers must be ready for an exception
    // besides the error field.
    return json{{"contents", json::array({{{"role", "user"}, {"parts", std::move(list)}}})}}.dump();
}

std::string string_member(const json& object, const char* name)
{
    // A missing member and one of another type both come back as an empty string, so odd answers
    // do not raise type exceptions.
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "404 NOT_FOUND. models/x is not found", as the service words its errors.
std::string http_error_text(long status, const std::string& body)
{
    // The status number comes first even when the body is not JSON: a 503 with an HTML page gives
    // "503 HTTP error", which the model chain still recognises.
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
    // Control characters would break a one-line message. The cast keeps bytes from 0x80 up out of
    // the test, so UTF-8 text survives.
    std::replace_if(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
    return out;
}

} // namespace

GeminiClient::GeminiClient(std::string api_key, GeminiEndpoint endpoint, std::shared_ptr<const std::atomic<bool>> cancel)
    : api_key_(std::move(api_key)), endpoint_(std::move(endpoint)), cancel_(std::move(cancel))
{
    // Paths are appended with their own leading slash, so "v1beta//" is cut to "v1beta" to avoid
    // doubled slashes.
    while (!endpoint_.base_url.empty() && endpoint_.base_url.back() == '/')
        endpoint_.base_url.pop_back();
}

bool GeminiClient::is_valid_model_id(const std::string& model)
{
    if (model.empty() || model.size() > 128)
        return false;
    // The id is put into the URL path unescaped, so a slash, colon or question mark must be
    // refused. This also rejects "models/x": callers strip that prefix first.
    return std::all_of(model.begin(), model.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_';
    });
}

bool GeminiClient::is_sendable_key(const std::string& api_key)
{
    // A line break inside the key would end the header early and start another one.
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

HttpResponse GeminiClient::perform(const std::string& url, const std::string* post_body) const
{
    // A flag that is already set ends the call before any connection is opened.
    if (cancel_ && cancel_->load()) {
        HttpResponse cancelled;
        cancelled.error = "Cancelled";
        return cancelled;
    }
    HttpRequest request;
    request.url = url;
    // The key goes only into this header.
    request.headers = {"x-goog-api-key: " + api_key_, "Accept: application/json", "Content-Type: application/json",
                       "Expect:"};
    if (post_body) {
        request.method = HttpRequest::Method::Post;
        request.body = *post_body;
    }
    request.timeout = endpoint_.timeout;
    request.max_response_bytes = kMaxAnswerBytes;
    request.larger_response_fails = true;
    // The request only borrows the flag; cancel_ keeps it alive for as long as this client exists.
    request.cancel = cancel_.get();
    HttpResponse response = perform_http(request);
    // An HTTP error such as 404 still counts as a completed exchange here; perform_json judges the
    // status.
    if (response.transport_ok)
        return response;
    switch (response.failure) {
    case HttpResponse::Failure::Timeout:
        response.error = "Timeout: the Gemini service did not answer within " + std::to_string(endpoint_.timeout.count())
            + " ms";
        break;
    case HttpResponse::Failure::Cancelled:
        response.error = "Cancelled";
        break;
    case HttpResponse::Failure::TooLarge:
        response.error = "The answer of the Gemini service is larger than "
            + std::to_string(kMaxAnswerBytes / (1024 * 1024)) + " MB";
        break;
    default:
        response.error = "Connection error: " + response.error;
    }
    // The order does not harm the search for the key: a sendable key has no control characters, so
    // printable cannot alter it before redacted looks for it.
    response.error = redacted(printable(response.error));
    return response;
}

// Defining the struct here keeps the JSON library out of the header.
struct GeminiClient::JsonAnswer {
    json answer;
    std::string error; // empty when answer holds the service's object
};

GeminiClient::JsonAnswer GeminiClient::perform_json(const std::string& url, const std::string* post_body) const
{
    const HttpResponse http = perform(url, post_body);
    // perform gives each failed exchange a non-empty error, so this test catches them all before
    // the status is read.
    if (!http.error.empty())
        return {{}, http.error};
    if (http.status < 200 || http.status >= 300)
        return {{}, redacted(printable(http_error_text(http.status, http.body)))};
    // With exceptions turned off, a malformed body parses to a discarded value, which fails the
    // object test just as an array or a plain string does.
    json answer = json::parse(http.body, nullptr, false);
    if (!answer.is_object())
        return {{}, "Unreadable answer from the Gemini service"};
    return {std::move(answer), {}};
}

GeminiTextReply GeminiClient::generate_content(const std::string& model, const std::vector<GeminiPart>& parts) const
{
    if (!is_sendable_key(api_key_))
        return {std::nullopt, unsendable_key_error(api_key_)};
    if (!is_valid_model_id(model))
        return {std::nullopt, "Invalid model name '" + printable(model) + "' (letters, digits, '.', '-' and '_' only)"};
    const std::string body = request_body(parts);
    const JsonAnswer reply = perform_json(endpoint_.base_url + "/models/" + model + ":generateContent", &body);
    if (!reply.error.empty())
        return {std::nullopt, reply.error};
    const json& answer = reply.answer;
    std::string text;
    const auto candidates = answer.find("candidates");
    if (candidates != answer.end() && candidates->is_array() && !candidates->empty()) {
        // Only the first candidate is read. Its text parts are joined without a separator, so an
        // answer split into "{\"a\":" and "1}" comes out whole. Each level is type-checked before
        // it is entered.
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
    // The block reason is looked at only when no text arrived, so any text wins over feedback.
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
    // The page limit ends the loop even if the service keeps sending tokens; at 1000 entries asked
    // for per page, 10 pages cover up to 10000 models.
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
        const JsonAnswer reply = perform_json(url, nullptr);
        // An error on a later page discards the models already collected, so the caller gets
        // either a list or an error.
        if (!reply.error.empty())
            return {std::nullopt, reply.error};
        const json& answer = reply.answer;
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
