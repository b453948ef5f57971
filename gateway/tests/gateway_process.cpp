/*
 * Runs the gateway program as a child process and watches it from outside. The constructor forks,
 * starts the program and reads its output through a pipe until it reports that it listens; a test
 * should check listening() before using port(). The destructor ends and reaps the child. Beside it
 * stand one-off commands run through the shell, memory figures read from /proc for a pid, and a
 * raw socket client that can send a large body while it looks for an early answer.
 */
#include "gateway_process.h"

#include "pg_cluster.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

namespace qv::gateway::test {

namespace {

// The process's exit status once it ended within the time, else -1.
int wait_exit(pid_t pid, std::chrono::milliseconds timeout)
{
    // Polls every 20 ms, since waitpid has no timeout of its own; success also reaps the child. A
    // death by signal is reported as a shell does, so SIGKILL (9) gives 137, and a negative result
    // is left to mean "still running".
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A line looks like "VmRSS:    5120 kB": stoll skips the blanks after the colon and stops before
// the unit. Gives -1 if the process is gone or has no such line.
std::int64_t status_field_kib(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    return -1;
}

} // namespace

GatewayProcess::GatewayProcess(const std::string& conninfo, const std::filesystem::path& backups,
                               const std::vector<std::string>& options)
    : port_(free_port())
{
    std::vector<std::string> words{QV_GATEWAY_BINARY, "serve",    "--db",  conninfo, "--port", std::to_string(port_),
                                   "--backup-dir",    backups.string()};
    words.insert(words.end(), options.begin(), options.end());
    int out[2];
    // Leaves pid_ at -1 and listening_ false, so the destructor has nothing to end.
    if (pipe(out) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached if execv fails. _exit skips the exit handlers inherited from the test program; a
        // plain exit would run the shared cluster's destructor in the child and stop PostgreSQL
        // for the tests.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or read would not report end of file when
    // the child dies early and the loop would last the full 30 s.
    close(out[1]);
    // The program says "listening: …" once it serves.
    std::string said;
    pollfd wanted{out[0], POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (said.find("listening: ") == std::string::npos && std::chrono::steady_clock::now() < until) {
        // Waits in slices of 200 ms so that the deadline is looked at even when the program stays
        // silent.
        if (poll(&wanted, 1, 200) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        // The text is collected because the awaited words may arrive split over two reads.
        said.append(buffer, std::size_t(got));
    }
    close(out[0]); // later output goes nowhere: the program ignores SIGPIPE
    listening_ = said.find("listening: ") != std::string::npos;
}

GatewayProcess::~GatewayProcess()
{
    // kill with -1 would signal every process this user may signal, and with 0 the whole process
    // group, so a child that was not started must stop here.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    if (wait_exit(pid_, std::chrono::seconds(15)) < 0) {
        kill(pid_, SIGKILL);
        wait_exit(pid_, std::chrono::seconds(5));
    }
}

CommandResult gateway_command(const std::vector<std::string>& arguments, const std::string& conninfo)
{
    std::string command = std::string("QV_GATEWAY_DB='") + conninfo + "' " + QV_GATEWAY_BINARY;
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    // output_of gives back no exit status, so the shell prints it after the program's own output.
    // The last marker is the one searched for, in case the program prints the same words; the
    // number starts 13 characters on, the length of the marker.
    const std::string output = output_of(command + "; printf 'exit status: %s' $?");
    const auto at = output.rfind("exit status: ");
    if (at == std::string::npos)
        return {};
    return {std::stoi(output.substr(at + 13)), output.substr(0, at)};
}

std::int64_t resident_kib(pid_t pid) { return status_field_kib(pid, "VmRSS"); }

std::int64_t peak_resident_kib(pid_t pid) { return status_field_kib(pid, "VmHWM"); }

// Writing 5 to clear_refs makes Linux set the peak (VmHWM) back to the present resident size. The
// temporary stream is closed, and so written out, before the function returns.
void reset_peak_memory(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

int post_streamed(int port, const std::string& path, std::uint64_t body_bytes, bool chunked, std::uint64_t& sent)
{
    sent = 0;
    // Non-blocking, so connect returns at once and poll tells when the connection stands. A
    // refused connection shows up as an error event, recv fails and the result is -1.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                       (chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                : "Content-Length: " + std::to_string(body_bytes) + "\r\n") +
                       "\r\n";
    // One piece of the body, sent again and again: the client never holds the whole body.
    const std::string piece(64 * 1024, 'g');
    // A chunk's size is given in hexadecimal: 10000 is 65536, the 64 KiB of one piece.
    const std::string framed = chunked ? "10000\r\n" + piece + "\r\n" : piece;
    std::string pending = head;
    std::string answer;
    bool open = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answer.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
        // Writability is asked for while there is something to send; otherwise poll would return
        // at once on an idle socket and the loop would spin.
        const bool more = open && (!pending.empty() || sent < body_bytes);
        pollfd watched{fd, short(POLLIN | (more ? POLLOUT : 0)), 0};
        if (poll(&watched, 1, 200) <= 0)
            continue;
        // Reading comes before writing, so an answer sent in the middle of the body is noticed
        // before another piece goes out.
        if (watched.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, std::size_t(got));
            continue;
        }
        if (!more)
            continue;
        if (pending.empty()) {
            pending = framed;
            // Counts a whole piece as it is queued, without the chunk framing, so `sent` moves in
            // steps of 65536.
            sent += piece.size();
        }
        // MSG_NOSIGNAL turns a closed connection into an error return; SIGPIPE would end the test
        // program. A partial write leaves the rest in `pending` for the next round.
        const ssize_t written = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (written < 0 && errno != EAGAIN)
            open = false; // the gateway closed its side: read what it answered
        else if (written > 0)
            pending.erase(0, std::size_t(written));
    }
    close(fd);
    if (answer.rfind("HTTP/1.1 ", 0) != 0)
        return -1;
    // The status follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 413 ..." gives 413.
    return std::stoi(answer.substr(9, 3));
}

} // namespace qv::gateway::test
