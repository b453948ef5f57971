#pragma once
// Child processes for the tests (servers, ffmpeg), started with posix_spawn,
// never fork: the test process is multi-threaded (and ThreadSanitizer does
// not support a fork there).

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qv::test {

// Starts argv[0] (searched on PATH). Its standard output goes to a pipe whose
// read end is returned in *output, or to /dev/null without one. With input,
// its standard input is a pipe whose write end is returned there: closing it
// (or the end of the test process) tells the child to go.
pid_t spawn(const std::vector<std::string>& arguments, int* output, int* input = nullptr);

// Waits up to timeout_ms for the child; its exit status, or -1 when it is still running.
int wait_exit(pid_t pid, int timeout_ms);

// SIGCONT (a paused child) and SIGTERM, then SIGKILL when it has not ended
// within 5 s; reaps it either way.
void stop_child(pid_t pid);

// Starts a test server and waits (15 s at most) until it prints "ready".
// Its pid, with its output pipe in *output; -1 when it did not start or
// did not get ready (it is stopped then).
pid_t start_server(const std::vector<std::string>& arguments, int* output);

// stop_child, then closes its output pipe; both are reset to -1.
void end_child(pid_t& pid, int& output);

// Reads the child's output until it holds `text` or timeout_ms pass; what was read.
std::string read_until(int output, const std::string& text, int timeout_ms);

// Runs the command to its end (bounded) and returns its standard output;
// nullopt when it cannot start, fails or overruns.
std::optional<std::string> run_and_read(const std::vector<std::string>& arguments, int timeout_ms);

} // namespace qv::test
