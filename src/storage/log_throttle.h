#pragma once
// Lets a repeating diagnostic through at most once per interval of qv::now(),
// so a failure that recurs on every frame (full queue, unwritable folder)
// cannot flood the log file, which may sit on the very disk that is full.

#include <QtGlobal>

#include <mutex>
#include <optional>

namespace qv {

class LogThrottle {
public:
    explicit LogThrottle(qint64 interval_ms = 60'000) : interval_ms_(interval_ms) {}
    // True when nothing was let through during the last interval.
    bool allow();

private:
    qint64 interval_ms_;
    std::mutex mutex_;
    std::optional<qint64> last_ms_;
};

} // namespace qv
