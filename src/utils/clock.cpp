/*
 * Answers "what time is it" through one replaceable clock guarded by a mutex, where an empty
 * g_clock means the system clock. ScopedClock swaps its clock in and puts the former one back, so
 * nested scopes must end in reverse order.
 */
#include "utils/clock.h"

namespace qv {

QDateTime ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::set(const QDateTime& value)
{
    std::lock_guard lock(mutex_);
    now_ = value;
}

void ManualClock::advance_ms(qint64 ms)
{
    std::lock_guard lock(mutex_);
    now_ = now_.addMSecs(ms);
}

namespace {
std::mutex g_clock_mutex;
std::shared_ptr<const Clock> g_clock;

std::shared_ptr<const Clock> system_clock()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}
} // namespace

std::shared_ptr<const Clock> current_clock()
{
    std::lock_guard lock(g_clock_mutex);
    return g_clock ? g_clock : system_clock();
}

void set_clock(std::shared_ptr<const Clock> clock)
{
    std::lock_guard lock(g_clock_mutex);
    g_clock = std::move(clock);
}

// The lock is released before the clock is asked; the shared pointer keeps it alive if another
// thread replaces it meanwhile.
QDateTime now() { return current_clock()->now(); }

ScopedClock::ScopedClock(std::shared_ptr<const Clock> clock)
{
    std::lock_guard lock(g_clock_mutex);
    previous_ = g_clock;
    g_clock = std::move(clock);
}

ScopedClock::~ScopedClock() { set_clock(std::move(previous_)); }

} // namespace qv
