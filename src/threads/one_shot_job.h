#pragma once
// OneShotJob: "run this off the window's thread and hand back the result".
// start() runs the work on a thread of its own; `done` is called once, on the
// owner's thread, with the result, or with the failure when the work threw
// (anything) or gave no answer within the optional time-out. A job started
// again, abandoned or destroyed while its work still runs cancels it (the
// flag the work is given), drops its answer and leaves the thread to end on
// its own, so the owner never waits for a share or a server that hangs.
// The work must therefore hold only what it shares or owns, never its owner.
// The job lives inside its owner and is used on the owner's thread.

#include "threads/owned_thread.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace qv {

// Job threads that have not ended yet, process-wide (tests check none is left).
int one_shot_jobs_running();

namespace detail {
// Counts a job's thread from its start until its work has returned.
class RunningJob {
public:
    RunningJob();
    ~RunningJob();
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;
};
} // namespace detail

template <class Result>
class OneShotJob {
public:
    struct Outcome {
        std::optional<Result> value; // set when the work returned in time
        std::string error;           // otherwise: what it threw, or the time-out
        bool timed_out = false;
    };
    using Work = std::function<Result(const std::atomic<bool>& cancel)>;
    using Done = std::function<void(Outcome outcome)>;

    OneShotJob(QObject& owner, std::string component) : owner_(owner), thread_(owner, std::move(component)) {}
    ~OneShotJob() { abandon(); }
    OneShotJob(const OneShotJob&) = delete;
    OneShotJob& operator=(const OneShotJob&) = delete;

    void start(Work work, Done done, std::chrono::milliseconds timeout = std::chrono::milliseconds::zero())
    {
        abandon();
        const auto run = ++run_;
        busy_ = true;
        done_ = std::move(done);
        auto counted = std::make_shared<detail::RunningJob>();
        thread_.start(
            [this, run, counted, work = std::move(work)](const std::atomic<bool>& cancel, const OwnedThread::Post& post) {
                auto value = std::make_shared<Result>(work(cancel));
                post([this, run, value] { _finish(run, Outcome{std::move(*value), {}, false}); });
            },
            [this, run](const std::string& error) { _finish(run, Outcome{std::nullopt, error, false}); });
        if (timeout > std::chrono::milliseconds::zero()) {
            QTimer::singleShot(timeout, &owner_, [this, run, alive = std::weak_ptr<int>(alive_)] {
                if (alive.lock() && run == run_ && busy_) {
                    Done done = std::move(done_);
                    abandon();
                    done_ = std::move(done);
                    _deliver(Outcome{std::nullopt, "no answer within the time-out", true});
                }
            });
        }
    }

    bool busy() const { return busy_; }

    // Drops the running work's answer (done is not called) and cancels it.
    void abandon()
    {
        ++run_;
        busy_ = false;
        done_ = nullptr;
        thread_.stop(std::chrono::milliseconds::zero());
    }

private:
    void _finish(std::uint64_t run, Outcome outcome)
    {
        if (run != run_)
            return;
        busy_ = false;
        thread_.stop(); // the work has returned: this joins at once
        _deliver(std::move(outcome));
    }
    void _deliver(Outcome outcome)
    {
        Done done = std::move(done_);
        done_ = nullptr;
        if (done)
            done(std::move(outcome));
    }

    QObject& owner_;
    OwnedThread thread_;
    Done done_;
    std::uint64_t run_ = 0;
    bool busy_ = false;
    const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace qv
