/*
 * Writes one line per call to standard error under a process-wide lock, so concurrent threads
 * cannot interleave their text.
 */
#include "gateway_log.h"

#include <cstdio>
#include <mutex>

namespace qv::gateway {

void log_line(const std::string& component, const std::string& text)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "[%s] %s\n", component.c_str(), text.c_str());
    std::fflush(stderr);
}

} // namespace qv::gateway
