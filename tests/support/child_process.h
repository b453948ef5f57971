#pragma once
// Child processes of the tests (servers, ffmpeg). Started with posix_spawn,
// never fork: the test process is multi-threaded (and ThreadSanitizer does
// not support a fork there).

#include <sys/types.h>

#include <string>
#include <vector>

namespace qv::test {

// Starts arguments[0] (searched on PATH); its standard output goes to a pipe
// whose read end is returned in *output, or to /dev/null without one. -1 on failure.
pid_t spawn_child(const std::vector<std::string>& arguments, int* output);

// Waits up to timeout_ms for the child; its exit status, or -1 when it is still running.
int wait_child_exit(pid_t pid, int timeout_ms);

// Reads the child's output until it prints `marker`, ends or the time runs out.
bool wait_for_output(int output, const std::string& marker, int timeout_ms);

// SIGCONT + SIGTERM, then SIGKILL when it has not ended within 5 s.
void stop_child(pid_t pid);

} // namespace qv::test
