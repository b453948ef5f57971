/*
 * Starts children with posix_spawn, talks to them through pipes and reaps them by polling waitpid.
 * The servers and the run-to-end commands both build on spawn: one path waits for a "ready" text,
 * the other drains the output and then collects the exit status. The caller owns the pid and the
 * descriptors it gets; end_child gives up the pid and the output pipe together, but an input pipe
 * stays the caller's to close.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace qv::test {

pid_t spawn(const std::vector<std::string>& arguments, int* output, int* input)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The argument list must end with a null pointer; the other entries point into the caller's
    // strings, which outlive the call.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    // O_CLOEXEC keeps the original pipe ends out of the child; the copy that dup2 makes on
    // standard output stays open there.
    if (output && ::pipe2(fds, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    int in_fds[2] = {-1, -1};
    if (input && ::pipe2(in_fds, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, in_fds[0], STDIN_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or reading the output would never reach end of file
    // after the child exits.
    if (fds[1] >= 0)
        ::close(fds[1]);
    if (in_fds[0] >= 0)
        ::close(in_fds[0]);
    if (output)
        *output = fds[0];
    if (input)
        *input = in_fds[1];
    return pid;
}

int wait_exit(pid_t pid, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        // Success reaps the child, so a pid yields its status only once. A child ended by a signal
        // counts as 128, whichever signal it was.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void stop_child(pid_t pid)
{
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
    if (wait_exit(pid, 5000) < 0) {
        ::kill(pid, SIGKILL);
        wait_exit(pid, 5000);
    }
}

pid_t start_server(const std::vector<std::string>& arguments, int* output)
{
    pid_t pid = spawn(arguments, output);
    if (pid < 0)
        return -1;
    if (read_until(*output, "ready", 15000).find("ready") == std::string::npos)
        end_child(pid, *output);
    // When the wait failed, end_child has already set pid to -1, so this returns the failure value
    // as well.
    return pid;
}

void end_child(pid_t& pid, int& output)
{
    // Either value may already be -1, so repeated calls do nothing.
    if (pid >= 0)
        stop_child(pid);
    pid = -1;
    if (output >= 0)
        ::close(output);
    output = -1;
}

std::string read_until(int output, const std::string& text, int timeout_ms)
{
    std::string read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (read.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        // Polling in 200 ms slices lets the loop recheck the deadline while the child is silent.
        pollfd entry{output, POLLIN, 0};
        if (::poll(&entry, 1, 200) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = ::read(output, buffer, sizeof(buffer));
        if (got == 0)
            break; // the child ended
        if (got > 0)
            read.append(buffer, static_cast<std::size_t>(got));
    }
    return read;
}

std::optional<std::string> run_and_read(const std::vector<std::string>& arguments, int timeout_ms)
{
    int output = -1;
    const pid_t pid = spawn(arguments, &output);
    if (pid < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    // Reading comes before waiting: a child that fills the pipe would block and never exit.
    for (ssize_t got; (got = ::read(output, buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(output);
    const int status = wait_exit(pid, timeout_ms);
    if (status < 0) {
        ::kill(pid, SIGKILL);
        wait_exit(pid, 5000);
    }
    if (status != 0)
        return std::nullopt;
    return text;
}

} // namespace qv::test
