#pragma once
// ThreadSet: short-lived GuardedThreads started by one owner (a chime each,
// a pan-tilt command each, a verification each). Finished threads are
// joined whenever a new one starts or reap() is called, so the set only
// holds work still in progress; stop_all() stops them side by side within
// one shared wait. Used from one thread (its owner's).

#include "threads/guarded_thread.h"

#include <chrono>
#include <string>
#include <vector>

namespace qv {

class ThreadSet {
public:
    explicit ThreadSet(std::string component) : component_(std::move(component)) {}
    ~ThreadSet() { stop_all(); }
    ThreadSet(const ThreadSet&) = delete;
    ThreadSet& operator=(const ThreadSet&) = delete;

    void start(GuardedThread::Body body, GuardedThread::Failed failed = {});
    // Joins the threads whose body has ended; returns how many are still running.
    int reap();
    int size() const { return static_cast<int>(threads_.size()); }
    // Asks every thread to stop, calls `wake` once, waits for them all
    // within `wait` and leaves the rest to end on their own. Returns how
    // many were left behind.
    int stop_all(std::chrono::milliseconds wait = GuardedThread::kDefaultStopWait,
                 const GuardedThread::Wake& wake = {});

private:
    const std::string component_;
    std::vector<GuardedThread> threads_;
};

} // namespace qv
