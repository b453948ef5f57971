/*
 * Controls a Python stub server through two files in a temporary folder: the answer plan is
 * written to behaviour.json, and the requests are read back from requests.jsonl. The object keeps
 * its own copy of the plan, which the single-entry setters extend and write out again in full.
 * Plan and log belong to the folder rather than to the child, so the plan can be set before start
 * and the log read after stop.
 */
#include "support/gemini_stub.h"

#include "support/child_process.h"
#include "support/stream_servers.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::test {
namespace fs = std::filesystem;

// Writing an empty plan here means the behaviour file is there before the server is first started.
GeminiStub::GeminiStub(std::string api_key) : api_key_(std::move(api_key)) { set_behaviour(nlohmann::json::object()); }

GeminiStub::~GeminiStub() { stop(); }

bool GeminiStub::start(const std::string& tls_pem)
{
    stop();
    // Each start picks a port anew, so a base_url() taken before a restart may no longer match.
    port_ = free_local_port();
    tls_ = !tls_pem.empty();
    const std::string script = std::string(QV_SOURCE_DIR) + "/tests/support/servers/gemini_stub.py";
    std::vector<std::string> command{"python3", script, std::to_string(port_), api_key_,
                                     (folder_ / "behaviour.json").string(), (folder_ / "requests.jsonl").string(),
                                     "300"};
    // The certificate path is an optional last argument; without it the command ends at "300".
    if (tls_)
        command.push_back(tls_pem);
    pid_ = start_server(command, &output_);
    return pid_ >= 0;
}

void GeminiStub::stop()
{
    end_child(pid_, output_);
}

std::string GeminiStub::base_url() const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/v1beta";
}

void GeminiStub::set_behaviour(const nlohmann::json& plan)
{
    plan_ = plan;
    // Written whole and renamed, so the server never reads half a plan.
    const fs::path file = folder_ / "behaviour.json";
    const fs::path partial = folder_ / "behaviour.json.partial";
    std::ofstream(partial, std::ios::trunc) << plan_.dump();
    std::error_code ec;
    fs::rename(partial, file, ec);
}

void GeminiStub::set_generate(const std::string& model, const nlohmann::json& answer)
{
    // Working on a copy of the current plan keeps the other models and the list answer; a second
    // call for the same model replaces its first answer.
    nlohmann::json plan = plan_;
    plan["generate"][model] = answer;
    set_behaviour(plan);
}

void GeminiStub::set_list(const nlohmann::json& answer)
{
    nlohmann::json plan = plan_;
    plan["list"] = answer;
    set_behaviour(plan);
}

nlohmann::json GeminiStub::models_answer(const std::vector<std::pair<std::string, std::string>>& models, int page_size)
{
    nlohmann::json listed = nlohmann::json::array();
    for (const auto& [name, display] : models) {
        // The displayName key is left out, not sent empty, when the pair has no display name.
        nlohmann::json model{{"name", name}};
        if (!display.empty())
            model["displayName"] = display;
        listed.push_back(model);
    }
    return {{"kind", "models"}, {"models", listed}, {"page_size", page_size}};
}

std::string GeminiStub::request_log_text() const
{
    std::ifstream file(folder_ / "requests.jsonl");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<nlohmann::json> GeminiStub::requests() const
{
    std::vector<nlohmann::json> seen;
    std::istringstream lines(request_log_text());
    for (std::string line; std::getline(lines, line);) {
        // Parsing without exceptions skips a line that is not complete JSON, such as one the
        // server is still writing.
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_discarded())
            seen.push_back(std::move(parsed));
    }
    return seen;
}

std::vector<std::string> GeminiStub::models_asked() const
{
    std::vector<std::string> models;
    // Requests without a text "model" are passed over; repeats stay, so a model asked twice
    // appears twice.
    for (const nlohmann::json& request : requests())
        if (request.contains("model") && request["model"].is_string())
            models.push_back(request["model"].get<std::string>());
    return models;
}

} // namespace qv::test
