#pragma once
// LoginThrottle: slows admin key guessing, per client address. A few tries
// are free; after that each try must wait a delay that doubles with every
// further failure, up to a longest delay. A try is counted when it starts, so
// guesses sent in parallel are slowed as well; a good login clears the
// address, and so does four times the longest delay without a try. Kept in memory per gateway instance, for a bounded number of
// addresses.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qv::gateway {

struct LoginDelays {
    int free_attempts = 5;
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds longest{std::chrono::minutes(15)};
};

class LoginThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit LoginThrottle(LoginDelays delays, Clock clock = std::chrono::steady_clock::now,
                           std::size_t max_addresses = 10000);

    // Zero when the address may try now (the try is counted), else how long it must still wait.
    std::chrono::milliseconds begin_attempt(const std::string& address);
    void succeeded(const std::string& address);

private:
    struct Record {
        int attempts = 0;
        std::chrono::steady_clock::time_point next_allowed;
        std::chrono::steady_clock::time_point last_attempt;
    };
    std::chrono::milliseconds _delay_after(int attempts) const;
    bool _forgotten(const Record& record, std::chrono::steady_clock::time_point now) const;
    void _make_room(std::chrono::steady_clock::time_point now);

    LoginDelays delays_;
    Clock clock_;
    std::size_t max_addresses_;
    std::mutex mutex_;
    std::unordered_map<std::string, Record> records_;
};

} // namespace qv::gateway
