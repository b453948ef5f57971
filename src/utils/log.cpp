#include "utils/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace qv {

void log_line(std::string_view component, std::string_view message)
{
    static std::mutex mutex;
    std::string line;
    line.reserve(component.size() + message.size() + 4);
    line.append("[").append(component).append("] ").append(message).append("\n");
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace qv
