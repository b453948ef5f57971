/*
 * Runs a private PulseAudio daemon in a temporary folder and cleans up after it. start() prepares
 * the folder and the environment, spawns the daemon, then probes it with pactl until it answers or
 * a deadline passes. The PulseServer object owns both the process and the folder, so destroying it
 * stops the one and removes the other. The current server and the reason for having none are kept
 * in two globals, which tests read to decide whether they can run.
 */
#include "pulse_server.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qv::test {

namespace {

using namespace std::chrono_literals;

// Runs a program found on PATH with stdout and stderr sent to `log`; the child's pid or -1.
pid_t spawn(const std::vector<std::string>& arguments, const std::filesystem::path& log)
{
    std::vector<char*> argv;
    // The pointers borrow from `arguments`, which outlives the spawn call; the const_cast is there
    // because posix_spawnp takes char* entries.
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in order: stdout must already point at the log when stderr is made a copy of
    // it. The other way round, stderr would stay on the parent's stdout.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Waits for a child up to `limit`; true when it exited (status in `status`).
bool wait_exit(pid_t pid, std::chrono::milliseconds limit, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The child is checked before the clock, so even a zero limit looks once. A true result also
    // means the child has been reaped and its pid must not be used again.
    do {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void stop_child(pid_t pid)
{
    int status = 0;
    kill(pid, SIGTERM);
    if (!wait_exit(pid, 3s, status)) {
        // SIGKILL cannot be ignored, so the blocking waitpid that follows will return and no
        // zombie is left behind.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

bool on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // With "/usr/bin:/bin" the first colon is at 8, giving "/usr/bin"; start becomes 9, no further
    // colon is found, and the rest, "/bin", is the last folder tried. Empty entries are skipped.
    while (start <= folders.size()) {
        const auto end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

PulseServer* g_server = nullptr;
std::string g_reason = "the PulseAudio server was not started";

} // namespace

std::unique_ptr<PulseServer> PulseServer::start(std::string& why_not)
{
    if (!on_path("pulseaudio") || !on_path("pactl")) {
        why_not = "pulseaudio and pactl are not installed";
        return nullptr;
    }
    char pattern[] = "/tmp/qv-pulse-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        why_not = "cannot create a temporary folder";
        return nullptr;
    }
    const std::filesystem::path root = pattern;
    const auto runtime = root / "runtime";
    const auto home = root / "home";
    mkdir(runtime.c_str(), 0700);
    mkdir(home.c_str(), 0700);
    // Set before the spawn because the child inherits this environment, and left in place so that
    // clients in this process look for the same server. A leftover PULSE_SERVER would send them
    // elsewhere.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    unsetenv("PULSE_SERVER");

    const auto log = root / "pulseaudio.log";
    // Without daemonizing, the spawned pid is the server itself and can be signalled and waited
    // for. -n leaves out the default startup script, so just the two modules named here are
    // loaded.
    const pid_t pid = spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                             "--load=module-null-sink sink_name=nullsink", "--load=module-native-protocol-unix"},
                            log);
    if (pid < 0) {
        why_not = "cannot start pulseaudio";
        std::filesystem::remove_all(root);
        return nullptr;
    }
    // From here on, each early return destroys `server`, which stops the daemon and deletes the
    // folder; the log has to be read into why_not before that.
    std::unique_ptr<PulseServer> server(new PulseServer(pid, root));

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // waitpid has already reaped the daemon, so the destructor must not signal a pid the
            // system may have given to another process.
            server->pid_ = -1;
            why_not = "pulseaudio exited at start:\n" + read_text(log);
            return nullptr;
        }
        const pid_t probe = spawn({"pactl", "info"}, root / "pactl.log");
        if (probe > 0) {
            // A probe that hangs is stopped and reaped; one that exits with an error just means
            // the server is not ready yet, and the loop tries again.
            if (!wait_exit(probe, 2s, status))
                stop_child(probe);
            else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return server;
        }
        std::this_thread::sleep_for(100ms);
    }
    why_not = "pulseaudio did not answer within 10 s:\n" + read_text(log);
    return nullptr;
}

PulseServer::~PulseServer()
{
    if (pid_ > 0)
        stop_child(pid_);
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

PulseServer* running_pulse_server()
{
    return g_server;
}

const std::string& pulse_server_unavailable_reason()
{
    return g_reason;
}

void set_running_pulse_server(PulseServer* server, std::string reason)
{
    g_server = server;
    g_reason = std::move(reason);
}

} // namespace qv::test
