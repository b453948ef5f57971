/*
 * Keeps one owner's threads in a vector, joining finished ones before adding another and stopping
 * all against a common deadline.
 */
#include "threads/thread_set.h"

#include <algorithm>

namespace qv {

void ThreadSet::start(GuardedThread::Body body, GuardedThread::Failed failed)
{
    reap();
    threads_.emplace_back(component_, std::move(body), std::move(failed));
}

int ThreadSet::reap()
{
    std::erase_if(threads_, [](GuardedThread& thread) {
        if (!thread.finished())
            return false;
        thread.stop();
        return true;
    });
    return size();
}

int ThreadSet::stop_all(std::chrono::milliseconds wait, const GuardedThread::Wake& wake)
{
    for (GuardedThread& thread : threads_)
        thread.request_stop();
    if (wake)
        wake();
    // One deadline for all: of 3000 ms, a first thread taking 2000 leaves 1000 for the next. After
    // it has passed, each remaining thread is still checked once with a zero wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int left_behind = 0;
    for (GuardedThread& thread : threads_) {
        const auto remaining = std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
        if (!thread.stop(std::chrono::duration_cast<std::chrono::milliseconds>(remaining)))
            ++left_behind;
    }
    threads_.clear();
    return left_behind;
}

} // namespace qv
