#pragma once
// OwnedThread: one background thread that reports to a QObject on the
// owner's thread. The body gets a stop flag and `post`, which queues a call
// to the owner. stop() sets the flag, wakes the body, waits a bounded time
// and joins; a body stuck in one call (a share that hangs) is left behind to
// end on its own, and from then on nothing it posts reaches the owner.
// Whatever else the body uses must therefore be shared with it, not owned by
// the owner. start() and stop() are called on the owner's thread.

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace qv {

class OwnedThread {
public:
    using Call = std::function<void()>;
    using Post = std::function<void(Call)>;
    using Body = std::function<void(const std::atomic<bool>& stop, const Post& post)>;
    static constexpr std::chrono::milliseconds kDefaultStopWait{3000};

    explicit OwnedThread(QObject& owner) : owner_(owner) {}
    ~OwnedThread() { stop(); }
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;

    // Stops a previous body first.
    void start(Body body);
    // True when the body ended in time (or none ran), false when it was left behind.
    bool stop(std::chrono::milliseconds wait = kDefaultStopWait, const Call& wake = {});
    bool running() const { return thread_.joinable(); }

private:
    struct Shared;

    QObject& owner_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace qv
