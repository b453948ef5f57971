#include "threads/owned_thread.h"

#include <QMetaObject>

#include <deque>
#include <mutex>

namespace qv {

// Calls travel through this queue, under its mutex, and the owner's thread is
// only told to run the next one: what a call carries (a decoded frame, a
// report) is handed over under a lock that race checkers see, rather than
// inside Qt's event queue, which they do not.
struct OwnedThread::Mailbox {
    std::mutex mutex;
    QObject* owner = nullptr; // cleared under the mutex once the owner stops listening
    std::deque<Call> calls;

    static void post(const std::shared_ptr<Mailbox>& mailbox, Call call)
    {
        const std::lock_guard lock(mailbox->mutex);
        if (!mailbox->owner)
            return;
        mailbox->calls.push_back(std::move(call));
        QMetaObject::invokeMethod(mailbox->owner, [mailbox] { mailbox->run_next(); }, Qt::QueuedConnection);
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

    void close()
    {
        std::deque<Call> dropped;
        {
            const std::lock_guard lock(mutex);
            owner = nullptr;
            dropped.swap(calls);
        }
    }
};

void OwnedThread::start(Body body, Failed failed)
{
    stop();
    mailbox_ = std::make_shared<Mailbox>();
    mailbox_->owner = &owner_;
    auto post = [mailbox = mailbox_](Call call) { Mailbox::post(mailbox, std::move(call)); };
    thread_ = GuardedThread(
        component_, [body = std::move(body), post](const std::atomic<bool>& stop) { body(stop, post); },
        [post, failed = std::move(failed)](const std::string& error) {
            if (failed)
                post([failed, error] { failed(error); });
        });
}

bool OwnedThread::stop(std::chrono::milliseconds wait, const GuardedThread::Wake& wake)
{
    const bool ended = thread_.stop(wait, wake);
    if (mailbox_)
        mailbox_->close();
    mailbox_.reset();
    return ended;
}

} // namespace qv
