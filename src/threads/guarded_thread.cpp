/*
 * Runs a body on its own thread and lets the owner wait for its end with a time limit, which
 * std::thread's join cannot do. Both sides hold the same State: the owner raises the stop flag,
 * and the thread sets done under the mutex once the body and any failure callback are over. stop()
 * joins a thread that is done and otherwise detaches it.
 */
#include "threads/guarded_thread.h"

#include "threads/thread_boundary.h"
#include "utils/log.h"

#include <condition_variable>
#include <mutex>

namespace qv {
namespace {
std::atomic<int> g_alive{0};
} // namespace

struct GuardedThread::State {
    std::string component;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
};

GuardedThread::GuardedThread(std::string component, Body body, Failed failed)
    : state_(std::make_shared<State>())
{
    state_->component = std::move(component);
    ++g_alive;
    thread_ = std::thread([state = state_, body = std::move(body), failed = std::move(failed)] {
        const auto failure = run_at_boundary(state->component, [&] { body(state->stop); });
        if (failure && failed)
            run_at_boundary(state->component, [&] { failed(*failure); });
        {
            // Setting done under the mutex the waiters use keeps the wake-up from slipping between
            // their check and their sleep.
            const std::lock_guard lock(state->mutex);
            state->done = true;
        }
        state->done_changed.notify_all();
        --g_alive;
    });
}

GuardedThread& GuardedThread::operator=(GuardedThread&& other) noexcept
{
    if (this != &other) {
        stop();
        state_ = std::move(other.state_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

int GuardedThread::alive() { return g_alive.load(); }

bool GuardedThread::finished() const
{
    if (!state_)
        return true;
    const std::lock_guard lock(state_->mutex);
    return state_->done;
}

void GuardedThread::request_stop()
{
    if (state_)
        state_->stop = true;
}

bool GuardedThread::wait_until_finished(std::chrono::milliseconds wait) const
{
    if (!state_)
        return true;
    std::unique_lock lock(state_->mutex);
    return state_->done_changed.wait_for(lock, wait, [this] { return state_->done; });
}

void GuardedThread::join()
{
    if (thread_.joinable())
        thread_.join();
    state_.reset();
}

bool GuardedThread::stop(std::chrono::milliseconds wait, const Wake& wake)
{
    // Covers an object that never started, was moved from or has already stopped; past this point
    // state_ is set.
    if (!thread_.joinable())
        return true;
    state_->stop = true;
    if (wake)
        wake();
    bool done = false;
    {
        std::unique_lock lock(state_->mutex);
        done = state_->done_changed.wait_for(lock, wait, [this] { return state_->done; });
    }
    if (done) {
        thread_.join();
    } else {
        log_line(state_->component, "A background thread did not stop in time; it ends on its own");
        // The detached thread still holds its own reference to State, so the reset below leaves it
        // valid.
        thread_.detach();
    }
    state_.reset();
    return done;
}

} // namespace qv
