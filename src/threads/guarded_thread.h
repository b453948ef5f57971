#pragma once
// GuardedThread: one std::thread whose body runs inside run_at_boundary, with
// a stop flag and a bounded stop. stop() sets the flag, wakes the body (the
// caller's `wake`), waits at most `wait` for it to end and joins it; a body
// still stuck in one call after that (a share or a camera that hangs) is
// left to end on its own. Whatever such a body uses must therefore be shared
// with it (or outlive the process's threads), never owned by the owner alone.
// Owned and stopped on one thread (its owner's); the body runs on its own.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qv {

class GuardedThread {
public:
    using Body = std::function<void(const std::atomic<bool>& stop)>;
    // Called on the thread itself, with the failure's text, when the body threw.
    using Failed = std::function<void(const std::string& error)>;
    using Wake = std::function<void()>;
    static constexpr std::chrono::milliseconds kDefaultStopWait{3000};

    GuardedThread() = default;
    GuardedThread(std::string component, Body body, Failed failed = {});
    ~GuardedThread() { stop(); }
    GuardedThread(GuardedThread&&) noexcept = default;
    GuardedThread& operator=(GuardedThread&& other) noexcept;
    GuardedThread(const GuardedThread&) = delete;
    GuardedThread& operator=(const GuardedThread&) = delete;

    // Started and neither joined nor left behind yet.
    bool running() const { return thread_.joinable(); }
    // The body has returned (or thrown).
    bool finished() const;
    void request_stop();
    // True when the body ended within `wait` (or none ran); false when it was left behind.
    bool stop(std::chrono::milliseconds wait = kDefaultStopWait, const Wake& wake = {});
    // Waits at most `wait` for the body to end, without stopping or leaving it.
    bool wait_until_finished(std::chrono::milliseconds wait) const;
    // Waits for the body to end however long it takes: only for a body that
    // uses its owner, which must not go first (a recorder closing its chunk).
    void join();

    // Bodies of any GuardedThread that have not ended yet, process-wide.
    static int alive();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace qv
