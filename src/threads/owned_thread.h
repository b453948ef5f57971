#pragma once
// OwnedThread: a GuardedThread that reports to a QObject on the owner's
// thread. The body gets the stop flag and `post`, which queues a call to the
// owner; a body that throws is reported to the owner through `failed`
// (queued too), so an owner never waits for good on work that died.
// stop() is GuardedThread's bounded stop; from then on nothing the body
// posts reaches the owner, and calls it posted but the owner has not run yet
// are dropped. start() and stop() are called on the owner's thread.

#include "threads/guarded_thread.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace qv {

class OwnedThread {
public:
    using Call = std::function<void()>;
    using Post = std::function<void(Call)>;
    using Body = std::function<void(const std::atomic<bool>& stop, const Post& post)>;
    // Runs on the owner's thread with the failure's text.
    using Failed = std::function<void(const std::string& error)>;
    static constexpr std::chrono::milliseconds kDefaultStopWait = GuardedThread::kDefaultStopWait;

    OwnedThread(QObject& owner, std::string component) : owner_(owner), component_(std::move(component)) {}
    ~OwnedThread() { stop(); }
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;

    // Stops a previous body first.
    void start(Body body, Failed failed = {});
    // True when the body ended in time (or none ran), false when it was left behind.
    bool stop(std::chrono::milliseconds wait = kDefaultStopWait, const GuardedThread::Wake& wake = {});
    bool running() const { return thread_.running(); }

private:
    struct Mailbox;

    QObject& owner_;
    const std::string component_;
    std::shared_ptr<Mailbox> mailbox_;
    GuardedThread thread_;
};

} // namespace qv
