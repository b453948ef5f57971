/*
 * Runs a Python gateway as a child process and exchanges data with it through a temporary
 * directory: mode.json carries the wanted answers, and requests.jsonl is read back as the record
 * of requests. With port 0 the real port is known only once start has read it from the child's
 * first line, so take the endpoint after that.
 */
#include "support/cloud_gateway.h"

#include "support/child_process.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>

namespace qv::test {

CloudGateway::CloudGateway(int port) : port_(port) {}

CloudGateway::~CloudGateway() { stop(); }

bool CloudGateway::start()
{
    stop();
    const auto script = std::filesystem::path(QV_SOURCE_DIR) / "tests/support/servers/cloud_gateway.py";
    // It ends with this process (its input closes) or after an hour at the latest.
    pid_ = spawn({"python3", script.string(), std::to_string(port_), dir_.path().string(), "3600"}, &output_, &input_);
    if (pid_ < 0)
        return false;
    const std::string text = read_until(output_, "\n", 15000);
    if (text.rfind("ready ", 0) != 0) {
        stop();
        return false;
    }
    // A line "ready 45123" gives 45123, as stoi stops at the line end. A later start passes this
    // number again, so a restart asks for the same port.
    port_ = std::stoi(text.substr(6));
    return true;
}

void CloudGateway::stop()
{
    end_child(pid_, output_);
    if (input_ >= 0)
        ::close(input_);
    input_ = -1;
}

void CloudGateway::set_mode(const nlohmann::json& mode)
{
    // Written whole and renamed, so the gateway never reads half a file.
    const auto file = dir_ / "mode.json";
    const auto temporary = dir_ / "mode.json.tmp";
    // The unnamed stream closes at the end of this statement, so the text is flushed before the
    // rename.
    std::ofstream(temporary) << mode.dump();
    std::filesystem::rename(temporary, file);
}

std::vector<nlohmann::json> CloudGateway::requests() const
{
    std::vector<nlohmann::json> result;
    std::ifstream input(dir_ / "requests.jsonl");
    for (std::string line; std::getline(input, line);)
        if (!line.empty())
            result.push_back(nlohmann::json::parse(line));
    return result;
}

std::vector<nlohmann::json> CloudGateway::requests_to(const std::string& path_suffix) const
{
    std::vector<nlohmann::json> result;
    for (auto& request : requests()) {
        const std::string path = request["path"];
        // The size check comes first because the unsigned subtraction would wrap for a path
        // shorter than the suffix.
        if (path.size() >= path_suffix.size() && path.compare(path.size() - path_suffix.size(), path_suffix.size(),
                                                                path_suffix) == 0)
            result.push_back(std::move(request));
    }
    return result;
}

std::string CloudGateway::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }

} // namespace qv::test
