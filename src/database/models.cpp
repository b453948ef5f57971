#include "database/models.h"

#include "utils/clock.h"

#include <cstdio>
#include <mutex>

namespace qv {

std::string make_created_at()
{
    // Two records made within the same microsecond (or under a stopped test
    // clock) still get distinct, increasing enrolment times.
    static std::mutex mutex;
    static qint64 last_us = 0;

    qint64 us = now().toMSecsSinceEpoch() * 1000;
    {
        std::lock_guard lock(mutex);
        if (us <= last_us)
            us = last_us + 1;
        last_us = us;
    }
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(us / 1000);
    std::string text = stamp.toString("yyyy-MM-ddTHH:mm:ss").toStdString();
    if (const int micro = static_cast<int>(us % 1000000); micro != 0) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, ".%06d", micro);
        text += buffer;
    }
    return text;
}

std::string make_timestamp() { return now().toString("yyyy-MM-dd HH:mm:ss").toStdString(); }

} // namespace qv
