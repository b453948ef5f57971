#pragma once
// The project's own stand-in for the Gemini REST service
// (tests/support/servers/gemini_stub.py) on 127.0.0.1, run as a child
// process for one test. What it answers is set per model with
// set_behaviour() at any time; every request it saw can be read back. It
// stops with this object, and by itself when the test process is gone.

#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <string>
#include <vector>

namespace qv::test {

class GeminiStub {
public:
    explicit GeminiStub(std::string api_key);
    ~GeminiStub();
    GeminiStub(const GeminiStub&) = delete;
    GeminiStub& operator=(const GeminiStub&) = delete;

    // Starts the server and waits (bounded) until it accepts connections;
    // with tls_pem (certificate and key in one PEM file) it speaks HTTPS.
    bool start(const std::string& tls_pem = {});
    void stop();

    // "http://127.0.0.1:PORT/v1beta" (https with TLS), the stub's base URL.
    std::string base_url() const;

    // The whole plan: {"generate": {"default": B, "<model>": B}, "list": B}
    // (see the script for the kinds of B).
    void set_behaviour(const nlohmann::json& plan);
    // One model's answer, the rest of the plan kept.
    void set_generate(const std::string& model, const nlohmann::json& answer);
    void set_list(const nlohmann::json& answer);

    static nlohmann::json text_answer(const std::string& text) { return {{"kind", "text"}, {"text", text}}; }
    static nlohmann::json error_answer(int code, const std::string& status, const std::string& message = "stub error")
    {
        return {{"kind", "error"}, {"code", code}, {"status", status}, {"message", message}};
    }
    static nlohmann::json hang_answer() { return {{"kind", "hang"}}; }
    // models: (name, display name) pairs as the service lists them.
    static nlohmann::json models_answer(const std::vector<std::pair<std::string, std::string>>& models,
                                        int page_size = 0);

    // Every request seen so far, oldest first (method, path, key_header_ok, model, body).
    std::vector<nlohmann::json> requests() const;
    // The raw request log, to search for what must never be sent.
    std::string request_log_text() const;
    // The models asked to generate, in order.
    std::vector<std::string> models_asked() const;

private:
    std::string api_key_;
    TempDir folder_;
    int port_ = 0;
    bool tls_ = false;
    pid_t pid_ = -1;
    int output_ = -1;
    nlohmann::json plan_ = nlohmann::json::object();
};

} // namespace qv::test
