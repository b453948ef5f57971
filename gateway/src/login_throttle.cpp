/*
 * Keeps one record per address and makes repeated tries wait longer and longer. A caller asks
 * begin_attempt before checking a key and calls succeeded after a good one; a failure needs no
 * call, since its try is already counted. The records are shared between threads under mutex_,
 * which _make_room expects to be held.
 */
#include "login_throttle.h"

#include <algorithm>

namespace qv::gateway {

LoginThrottle::LoginThrottle(LoginDelays delays, Clock clock, std::size_t max_addresses)
    : delays_(delays), clock_(std::move(clock)), max_addresses_(std::max<std::size_t>(1, max_addresses))
{
}

// With the default delays, attempts 1 to 4 give zero, the 5th 1 s, the 6th 2 s and the 14th 512 s;
// the 15th doubles to 1024 s and is cut to 900 s.
std::chrono::milliseconds LoginThrottle::_delay_after(int attempts) const
{
    const int past_free = attempts - delays_.free_attempts;
    if (past_free < 0)
        return std::chrono::milliseconds(0);
    auto delay = delays_.first;
    for (int i = 0; i < past_free && delay < delays_.longest; ++i)
        delay *= 2;
    return std::min(delay, delays_.longest);
}

bool LoginThrottle::_forgotten(const Record& record, std::chrono::steady_clock::time_point now) const
{
    return now - record.last_attempt > 4 * delays_.longest;
}

// Forgets addresses quiet long enough to start afresh anyway; if none is, the one idle longest goes.
void LoginThrottle::_make_room(std::chrono::steady_clock::time_point now)
{
    std::erase_if(records_, [&](const auto& entry) { return _forgotten(entry.second, now); });
    if (records_.size() < max_addresses_)
        return;
    // The map is still full here and max_addresses_ is at least 1, so there is an oldest entry to
    // erase.
    const auto oldest = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
        return a.second.last_attempt < b.second.last_attempt;
    });
    records_.erase(oldest);
}

std::chrono::milliseconds LoginThrottle::begin_attempt(const std::string& address)
{
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    auto found = records_.find(address);
    if (found == records_.end()) {
        if (records_.size() >= max_addresses_)
            _make_room(now);
        found = records_.emplace(address, Record{}).first;
    } else if (_forgotten(found->second, now)) {
        found->second = Record{};
    }
    Record& record = found->second;
    // The wait is rounded up because 0.4 ms cut to zero would read as permission. A refused try
    // changes neither the count nor the times.
    if (now < record.next_allowed)
        return std::chrono::ceil<std::chrono::milliseconds>(record.next_allowed - now);
    ++record.attempts;
    record.last_attempt = now;
    record.next_allowed = now + _delay_after(record.attempts);
    return std::chrono::milliseconds(0);
}

void LoginThrottle::succeeded(const std::string& address)
{
    std::lock_guard lock(mutex_);
    records_.erase(address);
}

} // namespace qv::gateway
