#pragma once
// GatewayProcess: quorvantel-gateway, the real program, serving one database
// on a free loopback port, for what only a process shows (its memory, its
// commands). Ended with SIGTERM (SIGKILL after a bounded wait) by the destructor.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::gateway::test {

class GatewayProcess {
public:
    GatewayProcess(const std::string& conninfo, const std::filesystem::path& backups,
                   const std::vector<std::string>& options = {});
    ~GatewayProcess();
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    bool listening() const { return listening_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    int port_;
    pid_t pid_ = -1;
    bool listening_ = false;
};

// Runs a command of the gateway program on a database; its exit status and standard output.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult gateway_command(const std::vector<std::string>& arguments, const std::string& conninfo);

// Resident memory of a process, and its peak since start or since reset_peak_memory (from /proc).
std::int64_t resident_kib(pid_t pid);
std::int64_t peak_resident_kib(pid_t pid);
void reset_peak_memory(pid_t pid);

// POSTs a body of `body_bytes` bytes streamed from a small buffer (with Content-Length, or chunked), reading
// the answer while sending, and stops sending once the answer's head has arrived. The answer's status
// (-1 when none came within 60 s); `sent` counts the body bytes written before it.
int post_streamed(int port, const std::string& path, std::uint64_t body_bytes, bool chunked, std::uint64_t& sent);

} // namespace qv::gateway::test
