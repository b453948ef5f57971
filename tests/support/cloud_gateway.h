#pragma once
// The tests' own cloud gateway (tests/support/servers/cloud_gateway.py) as a
// child process on 127.0.0.1: it records every request, answers as the test
// sets with set_mode (200, 201, 500, a body that is not JSON, a 10 MB body,
// or no answer at all) and ends by itself when the test process ends.

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace qv::test {

class CloudGateway {
public:
    // port 0: the gateway picks a free one.
    explicit CloudGateway(int port = 0);
    ~CloudGateway();
    CloudGateway(const CloudGateway&) = delete;
    CloudGateway& operator=(const CloudGateway&) = delete;

    // Starts it and waits (bounded) until it accepts connections.
    bool start();
    void stop();

    // The answers from now on (members as in the script's description).
    void set_mode(const nlohmann::json& mode);
    // Every request so far, oldest first: method, path, headers, body or body_file and body_size.
    std::vector<nlohmann::json> requests() const;
    // The requests whose path ends with the suffix.
    std::vector<nlohmann::json> requests_to(const std::string& path_suffix) const;

    int port() const { return port_; }
    // The API base URL, as the program's endpoint setting holds it.
    std::string endpoint() const;
    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    int port_;
    TempDir dir_;
    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
};

} // namespace qv::test
