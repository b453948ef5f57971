#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace qv::test {

pid_t spawn_child(const std::vector<std::string>& arguments, int* output)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (output && ::pipe2(fds, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (fds[1] >= 0)
        ::close(fds[1]);
    if (output)
        *output = fds[0];
    return pid;
}

int wait_child_exit(pid_t pid, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool wait_for_output(int output, const std::string& marker, int timeout_ms)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (text.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{output, POLLIN, 0};
        if (::poll(&entry, 1, 200) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = ::read(output, buffer, sizeof(buffer));
        if (got == 0)
            break; // the child ended
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    }
    return text.find(marker) != std::string::npos;
}

void stop_child(pid_t pid)
{
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
    if (wait_child_exit(pid, 5000) < 0) {
        ::kill(pid, SIGKILL);
        wait_child_exit(pid, 5000);
    }
}

} // namespace qv::test
