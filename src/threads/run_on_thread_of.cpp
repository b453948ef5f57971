/*
 * Queues the call on the target's thread and waits in two steps, with a limit until it starts and
 * then without one until it returns. The flags in Handover, read and set under its mutex, settle
 * whether the call runs or is dropped.
 */
#include "threads/run_on_thread_of.h"

#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace qv {
namespace {

struct Handover {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool dropped = false;
    bool returned = false;
};

} // namespace

bool is_thread_of(const QObject& target) { return QThread::currentThread() == target.thread(); }

bool run_on_thread_of(QObject& target, std::function<void()> call, std::chrono::milliseconds start_wait)
{
    if (is_thread_of(target)) {
        call();
        return true;
    }
    // Shared, since the queued closure may come up after the caller has given up and left.
    auto handover = std::make_shared<Handover>();
    QMetaObject::invokeMethod(
        &target,
        [handover, call = std::move(call)] {
            {
                const std::lock_guard lock(handover->mutex);
                if (handover->dropped)
                    return;
                handover->started = true;
            }
            handover->changed.notify_all();
            call();
            {
                const std::lock_guard lock(handover->mutex);
                handover->returned = true;
            }
            handover->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(handover->mutex);
    if (!handover->changed.wait_for(lock, start_wait, [&] { return handover->started; })) {
        // The wait returns with the mutex held, so the closure cannot start between the time-out
        // and this flag.
        handover->dropped = true;
        return false;
    }
    handover->changed.wait(lock, [&] { return handover->returned; });
    return true;
}

} // namespace qv
