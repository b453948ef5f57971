#pragma once
// A small client of the Gemini REST API on libcurl: generateContent with text
// and inline image parts, and models.list. The API key travels only in the
// x-goog-api-key request header: never in a URL, and every error text has it
// blotted out. TLS peer and host checks stay on; redirects are not followed.
//
// The client holds only settings, so one object may serve several threads at
// once: every call opens its own connection. A call ends by its endpoint's
// time-out at the latest, or about a second after the cancel flag is set.

#include "net/http_client.h"
#include "vision/gemini_endpoint.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// One part of a request: a text, or an image (its bytes and MIME type).
struct GeminiPart {
    std::string text;
    std::string mime_type; // empty for a text part
    std::string bytes;

    static GeminiPart text_part(std::string text) { return {std::move(text), {}, {}}; }
    static GeminiPart image_part(std::string mime_type, std::string bytes)
    {
        return {{}, std::move(mime_type), std::move(bytes)};
    }
};

struct GeminiModelInfo {
    std::string name;         // as listed, e.g. "models/gemini-3.5-flash"
    std::string display_name; // may be empty
};

// The text of an answer, or the error text of a failed call.
struct GeminiTextReply {
    std::optional<std::string> text;
    std::string error;
};

struct GeminiModelsReply {
    std::optional<std::vector<GeminiModelInfo>> models;
    std::string error;
};

class GeminiClient {
public:
    // Answers larger than this are refused: real answers are a few kilobytes.
    static constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;
    static constexpr int kMaxModelPages = 10;

    // cancel: when set (by another thread), calls in progress end early.
    GeminiClient(std::string api_key, GeminiEndpoint endpoint,
                 std::shared_ptr<const std::atomic<bool>> cancel = nullptr);

    // The answer's text (the text parts of the first candidate, joined).
    // Error texts follow the service's: "404 NOT_FOUND. models/x is not found".
    GeminiTextReply generate_content(const std::string& model, const std::vector<GeminiPart>& parts) const;
    // Every model the key may use, in the service's order.
    GeminiModelsReply list_models() const;

    // True for a model id that can go into a request path as it is.
    static bool is_valid_model_id(const std::string& model);
    // True for a key that can go into a header as it is (visible ASCII only).
    static bool is_sendable_key(const std::string& api_key);

private:
    // The exchange; a transport failure's text is worded for the user, key hidden.
    HttpResponse perform(const std::string& url, const std::string* post_body) const;
    // A successful call's answer as a JSON object, or the error text to report.
    struct JsonAnswer;
    JsonAnswer perform_json(const std::string& url, const std::string* post_body) const;
    std::string redacted(std::string text) const;

    std::string api_key_;
    GeminiEndpoint endpoint_;
    std::shared_ptr<const std::atomic<bool>> cancel_;
};

} // namespace qv
