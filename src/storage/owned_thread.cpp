#include "storage/owned_thread.h"

#include "utils/log.h"

#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace qv {

struct OwnedThread::Shared {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    QObject* owner = nullptr; // cleared under the mutex once the owner stops listening
    // Calls travel through this queue, under the mutex, and the owner's
    // thread is only told to run the next one: what a call carries (a
    // decoded frame, a report) is handed over under a lock that race
    // checkers see, rather than inside Qt's event queue, which they do not.
    std::deque<Call> calls;

    static void post(const std::shared_ptr<Shared>& shared, Call call)
    {
        const std::lock_guard lock(shared->mutex);
        if (!shared->owner)
            return;
        shared->calls.push_back(std::move(call));
        QMetaObject::invokeMethod(shared->owner, [shared] { shared->run_next(); }, Qt::QueuedConnection);
    }

    void run_next()
    {
        Call next;
        {
            const std::lock_guard lock(mutex);
            if (calls.empty())
                return;
            next = std::move(calls.front());
            calls.pop_front();
        }
        next();
    }
};

void OwnedThread::start(Body body)
{
    stop();
    shared_ = std::make_shared<Shared>();
    shared_->owner = &owner_;
    thread_ = std::thread([shared = shared_, body = std::move(body)] {
        try {
            body(shared->stop, [&shared](Call call) { Shared::post(shared, std::move(call)); });
        } catch (const std::exception& error) {
            log_line("Thread", std::string("Background work failed: ") + error.what());
        }
        const std::lock_guard lock(shared->mutex);
        shared->done = true;
        shared->done_changed.notify_all();
    });
}

bool OwnedThread::stop(std::chrono::milliseconds wait, const Call& wake)
{
    if (!thread_.joinable())
        return true;
    shared_->stop = true;
    if (wake)
        wake();
    bool done = false;
    {
        std::unique_lock lock(shared_->mutex);
        done = shared_->done_changed.wait_for(lock, wait, [this] { return shared_->done; });
        shared_->owner = nullptr;
    }
    if (done)
        thread_.join();
    else
        thread_.detach();
    shared_.reset();
    return done;
}

} // namespace qv
