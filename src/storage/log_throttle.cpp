#include "storage/log_throttle.h"

#include "utils/clock.h"

namespace qv {

bool LogThrottle::allow()
{
    const qint64 now_ms = qv::now().toMSecsSinceEpoch();
    std::lock_guard lock(mutex_);
    // A clock set backwards lets the next line through rather than silencing it for good.
    if (last_ms_ && now_ms >= *last_ms_ && now_ms - *last_ms_ < interval_ms_)
        return false;
    last_ms_ = now_ms;
    return true;
}

} // namespace qv
