#pragma once
// A private PulseAudio daemon with one null sink, so the real Qt playback path
// can run on a machine without a sound card. Start it before the Qt
// application object exists: Qt connects to the sound server once.

#include <filesystem>
#include <memory>
#include <string>

#include <sys/types.h>

namespace qv::test {

class PulseServer {
public:
    // Points XDG_RUNTIME_DIR and HOME of this process at fresh temporary
    // folders, starts the daemon and waits (bounded) until `pactl info`
    // answers. nullptr, with the reason in `why_not`, when that fails.
    static std::unique_ptr<PulseServer> start(std::string& why_not);

    ~PulseServer(); // stops the daemon, removes the folders
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

private:
    PulseServer(pid_t pid, std::filesystem::path root) : pid_(pid), root_(std::move(root)) {}

    pid_t pid_;
    std::filesystem::path root_;
};

// The running server of this test binary, or nullptr with the reason.
PulseServer* running_pulse_server();
const std::string& pulse_server_unavailable_reason();
void set_running_pulse_server(PulseServer* server, std::string reason);

} // namespace qv::test
