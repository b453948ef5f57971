/*
 * Runs a storage probe on a thread of its own and hands its answer to an owner that polls. Owner
 * and thread share one State: the thread stores the answer and sets done under the mutex, then
 * notifies. poll() takes a finished answer and joins the thread, or gives up once the time-out has
 * passed. Every query ends in a join or a detach, because destroying a std::thread that is still
 * joinable terminates the process.
 */
#include "storage/async_storage_status.h"

#include "utils/log.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace qv {

namespace {
std::atomic<int> g_threads_running{0};
} // namespace

struct AsyncStorageStatus::State {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    StorageStatus answer;
    std::thread thread;
};

AsyncStorageStatus::AsyncStorageStatus(std::chrono::milliseconds timeout) : timeout_(timeout) {}

AsyncStorageStatus::~AsyncStorageStatus() { abandon(kDestructorWait); }

int AsyncStorageStatus::threads_running() { return g_threads_running.load(); }

void AsyncStorageStatus::start(std::function<StorageStatus()> probe)
{
    abandon(std::chrono::milliseconds(0));
    auto state = std::make_shared<State>();
    // Counted before the thread exists, so that its own decrement cannot come first.
    ++g_threads_running;
    // The thread holds its own reference to the State, so a detached query can still write its
    // answer after the owner has dropped it.
    state->thread = std::thread([shared = state, probe = std::move(probe)] {
        StorageStatus answer;
        try {
            answer = probe();
        } catch (const std::exception& error) {
            answer.error = error.what();
        } catch (...) {
            answer.error = "unknown error";
        }
        {
            std::lock_guard lock(shared->mutex);
            shared->answer = std::move(answer);
            shared->done = true;
        }
        shared->done_changed.notify_all();
        --g_threads_running;
    });
    state_ = std::move(state);
    started_ = std::chrono::steady_clock::now();
}

std::optional<StorageStatus> AsyncStorageStatus::poll()
{
    if (!state_)
        return std::nullopt;
    bool done = false;
    StorageStatus answer;
    {
        std::lock_guard lock(state_->mutex);
        done = state_->done;
        if (done)
            answer = std::move(state_->answer);
    }
    if (done) {
        state_->thread.join();
        state_.reset(); // after the lock: the state holds the mutex
        return answer;
    }
    if (std::chrono::steady_clock::now() - started_ < timeout_)
        return std::nullopt;
    StorageStatus timed_out;
    const auto ms = timeout_.count();
    // Whole seconds are shown as such: 10000 ms reads "10 s", 1500 ms reads "1500 ms".
    timed_out.error = "no answer from the storage target within " +
                      (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
    abandon(std::chrono::milliseconds(0));
    return timed_out;
}

void AsyncStorageStatus::abandon(std::chrono::milliseconds wait)
{
    if (!state_)
        return;
    std::shared_ptr<State> state = std::move(state_);
    std::unique_lock lock(state->mutex);
    // The predicate is tested before any waiting, so even a wait of 0 ms joins a thread that has
    // already finished.
    if (state->done_changed.wait_for(lock, wait, [&] { return state->done; })) {
        lock.unlock();
        state->thread.join();
        return;
    }
    lock.unlock();
    log_line("StorageStatus", "A disk status query is still blocked in the file system; it ends on its own");
    state->thread.detach();
}

} // namespace qv
