/*
 * Builds one complete string per line and hands it to the sink, so no line reaches it in pieces.
 * The once-only variant first checks its key in a process-wide set, then takes the same path.
 */
#include "utils/log.h"

#include "utils/log_sink.h"

#include <mutex>
#include <string>
#include <unordered_set>

namespace qv {

void log_line(std::string_view component, std::string_view message)
{
    std::string line;
    // The 4 covers "[", the two characters of "] " and the newline, so the appends need no second
    // allocation.
    line.reserve(component.size() + message.size() + 4);
    line.append("[").append(component).append("] ").append(message).append("\n");
    detail::write_log_line(line);
}

bool log_line_once(std::string_view key, std::string_view component, std::string_view message)
{
    // Enough for every foreign file of a real archive and every sealed value.
    constexpr std::size_t kRememberedKeys = 100'000;
    static std::mutex mutex;
    static std::unordered_set<std::string> logged;
    {
        // Checking and inserting under one lock stops two threads from both claiming a new key;
        // the output itself runs outside it.
        std::lock_guard lock(mutex);
        if (logged.count(std::string(key)))
            return false;
        if (logged.size() < kRememberedKeys)
            logged.insert(std::string(key));
    }
    log_line(component, message);
    return true;
}

} // namespace qv
