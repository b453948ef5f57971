// The thread toolkit: every failure at a thread's boundary (a standard
// exception or any other throw) reaches the owner as a failure; a stop is
// bounded and a stuck body is left behind, never waited for; a thread set
// joins what has finished; a one-shot job hands back its result, its failure
// or its time-out on the owner's thread, once.

#include "support/event_loop.h"
#include "threads/guarded_thread.h"
#include "threads/one_shot_job.h"
#include "threads/owned_thread.h"
#include "threads/run_on_thread_of.h"
#include "threads/thread_boundary.h"
#include "threads/thread_set.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::process_events_until;

// Has no std::exception base, so a handler for that type alone would let it through.
struct NotAStdException {};

// The application is built on the first call and lives until process exit. It keeps referring to
// argc and argv, which is why they are static too.
void ensure_core_application()
{
    static int argc = 1;
    static char name[] = "test_threads";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// A gate the test opens: lets a body block until the test says so.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void release()
    {
        {
            // Setting the flag under the mutex means a body that has just seen it false cannot
            // miss the notification before it sleeps.
            const std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups and a release() that came before the wait; once
        // open, the gate stays open.
        changed.wait(lock, [this] { return open; });
    }
};

// Paired by index with kThrownTexts: the std::exception yields its what(), the other two share one
// fixed text. A new thrower needs its text at the same position.
const std::function<void()> kThrowers[] = {
    [] { throw std::runtime_error("disk gone"); },
    [] { throw NotAStdException{}; },
    [] { throw 42; },
};
const char* const kThrownTexts[] = {"disk gone", "unknown error", "unknown error"};

TEST(ThreadBoundary, EveryKindOfThrowIsCaughtAndDescribed)
{
    // The fallback text equals none of the expected ones, so an unreported throw shows up as a
    // mismatch.
    for (std::size_t i = 0; i < std::size(kThrowers); ++i)
        EXPECT_EQ(run_at_boundary("Test", kThrowers[i]).value_or("(none)"), kThrownTexts[i]) << i;
    // Success is an empty optional, not an empty string.
    EXPECT_FALSE(run_at_boundary("Test", [] {}).has_value());
}

TEST(GuardedThread, AThrowingBodyIsReportedAsFailedAndStillEnds)
{
    for (std::size_t i = 0; i < std::size(kThrowers); ++i) {
        std::mutex mutex;
        std::string reported;
        GuardedThread thread("Test", [&, i](const std::atomic<bool>&) { kThrowers[i](); },
                             [&](const std::string& error) {
                                 const std::lock_guard lock(mutex);
                                 reported = error;
                             });
        // A true result means the thread was joined, so the handler has finished before reported
        // is read and the captured locals can go.
        EXPECT_TRUE(thread.stop(5s));
        const std::lock_guard lock(mutex);
        EXPECT_EQ(reported, kThrownTexts[i]);
    }
    // The count covers the whole process, so a thread left over from one case would upset the
    // checks of the next.
    EXPECT_EQ(GuardedThread::alive(), 0);
}

TEST(GuardedThread, StopSetsTheFlagWakesTheBodyAndJoins)
{
    auto gate = std::make_shared<Gate>();
    GuardedThread thread("Test", [gate](const std::atomic<bool>& stop) {
        // The body sleeps on its own condition variable, so setting the flag alone would not wake
        // it; the callback given to stop() has to notify.
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return stop.load(); });
    });
    EXPECT_TRUE(thread.running());
    EXPECT_TRUE(thread.stop(5s, [gate] {
        // Taking the body's mutex first closes the gap in which the body has read the flag as
        // false but is not yet waiting.
        const std::lock_guard lock(gate->mutex);
        gate->changed.notify_all();
    }));
    EXPECT_FALSE(thread.running());
    EXPECT_EQ(GuardedThread::alive(), 0);
}

TEST(GuardedThread, AStuckBodyIsLeftBehindWithinTheWaitAndEndsOnItsOwn)
{
    // Shared ownership matters here: the abandoned thread still uses the gate after its
    // GuardedThread is gone.
    auto gate = std::make_shared<Gate>();
    {
        GuardedThread thread("Test", [gate](const std::atomic<bool>&) { gate->wait(); }); // ignores the flag
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(thread.stop(100ms));
        // Far above the 100 ms wait to allow for a loaded machine, yet a stop() that waited for
        // the body would never get here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_FALSE(thread.running());
        // To its owner the thread no longer runs, but it still counts as alive until the body
        // returns.
        EXPECT_EQ(GuardedThread::alive(), 1);
    }
    // Lets the leftover thread end, so that the count is back at 0 for the next case.
    gate->release();
    EXPECT_TRUE(process_events_until([] { return GuardedThread::alive() == 0; }, 5s));
}

TEST(ThreadSet, FinishedThreadsAreReapedAndStopAllIsBoundedForThemAll)
{
    auto gate = std::make_shared<Gate>();
    ThreadSet set("Test");
    for (int i = 0; i < 3; ++i)
        set.start([](const std::atomic<bool>&) {});
    set.start([gate](const std::atomic<bool>&) { gate->wait(); });
    // Of four threads the three empty ones end and the gated one stays, so reap() has three to
    // join and reports 1 remaining.
    ASSERT_TRUE(process_events_until([&] { return GuardedThread::alive() == 1; }, 5s));
    EXPECT_EQ(set.reap(), 1) << "only the blocked thread remains";
    set.start([](const std::atomic<bool>& stop) {
        while (!stop)
            std::this_thread::sleep_for(5ms);
    });
    const auto start = std::chrono::steady_clock::now();
    // Two threads are left and share one 200 ms budget: the polling one checks the flag about
    // every 5 ms and ends, the gated one never looks at it.
    EXPECT_EQ(set.stop_all(200ms), 1) << "the flag-watching thread stops, the blocked one is left behind";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(set.size(), 0);
    gate->release();
    EXPECT_TRUE(process_events_until([] { return GuardedThread::alive() == 0; }, 5s));
}

class ThreadOwnerTest : public ::testing::Test {
protected:
    void SetUp() override { ensure_core_application(); }
    // Belongs to the test's own thread, so posted calls run only while the test processes events.
    QObject owner_;
};

TEST_F(ThreadOwnerTest, OwnedThreadPostsToTheOwnerAndReportsAnyFailureThere)
{
    for (std::size_t i = 0; i < std::size(kThrowers); ++i) {
        OwnedThread thread(owner_, "Test");
        int progress = 0;
        std::optional<std::string> failure;
        thread.start(
            [&, i](const std::atomic<bool>&, const OwnedThread::Post& post) {
                // The posted call and the failure handler both run in this thread's event loop, so
                // progress and failure need no mutex.
                post([&] { ++progress; });
                kThrowers[i]();
            },
            [&](const std::string& error) { failure = error; });
        ASSERT_TRUE(process_events_until([&] { return failure.has_value(); }, 5s));
        EXPECT_EQ(*failure, kThrownTexts[i]);
        EXPECT_EQ(progress, 1) << "the call posted before the throw came first";
    }
}

TEST_F(ThreadOwnerTest, NothingReachesTheOwnerAfterStop)
{
    OwnedThread thread(owner_, "Test");
    std::atomic<bool> posted{false};
    bool delivered = false;
    thread.start([&](const std::atomic<bool>&, const OwnedThread::Post& post) {
        post([&] { delivered = true; });
        posted = true;
    });
    // Yields without processing events, so the posted call is still queued when stop() is called;
    // that pending delivery is what has to be dropped.
    while (!posted)
        std::this_thread::yield();
    EXPECT_TRUE(thread.stop());
    // A predicate that stays false runs the event loop for the full 100 ms, giving a late delivery
    // its chance to show.
    process_events_until([] { return false; }, 100ms);
    EXPECT_FALSE(delivered);
}

using Job = OneShotJob<int>;

TEST_F(ThreadOwnerTest, AJobHandsBackItsResultOnTheOwnersThreadOnce)
{
    Job job(owner_, "Test");
    std::vector<Job::Outcome> outcomes;
    job.start([](const std::atomic<bool>&) { return 7; }, [&](Job::Outcome outcome) {
        EXPECT_EQ(QThread::currentThread(), owner_.thread());
        outcomes.push_back(std::move(outcome));
    });
    // Holds even if the body has already returned, because the outcome is delivered by the event
    // loop, which has not run yet.
    EXPECT_TRUE(job.busy());
    ASSERT_TRUE(process_events_until([&] { return !job.busy(); }, 5s));
    // Keeps the loop going after the first answer, so that a second one would be counted.
    process_events_until([] { return false; }, 50ms);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].value.value_or(-1), 7);
    EXPECT_EQ(one_shot_jobs_running(), 0);
}

TEST_F(ThreadOwnerTest, AThrowingJobIsReportedAsFailed)
{
    for (std::size_t i = 0; i < std::size(kThrowers); ++i) {
        Job job(owner_, "Test");
        std::optional<Job::Outcome> outcome;
        // The return is never reached; it and the explicit int only give the lambda the result
        // type that the job expects.
        job.start([i](const std::atomic<bool>&) -> int { kThrowers[i](); return 0; },
                  [&](Job::Outcome o) { outcome = std::move(o); });
        ASSERT_TRUE(process_events_until([&] { return outcome.has_value(); }, 5s));
        EXPECT_FALSE(outcome->value.has_value());
        EXPECT_EQ(outcome->error, kThrownTexts[i]);
        EXPECT_FALSE(outcome->timed_out);
        EXPECT_FALSE(job.busy());
    }
}

TEST_F(ThreadOwnerTest, AJobWithoutAnAnswerTimesOutAndItsThreadEndsOnItsOwn)
{
    auto gate = std::make_shared<Gate>();
    std::optional<Job::Outcome> outcome;
    {
        Job job(owner_, "Test");
        // The body ignores its cancel flag, so only the 150 ms limit can produce an outcome; the 5
        // s below merely guards the test itself.
        job.start([gate](const std::atomic<bool>&) { gate->wait(); return 1; },
                  [&](Job::Outcome o) { outcome = std::move(o); }, 150ms);
        EXPECT_EQ(one_shot_jobs_running(), 1);
        ASSERT_TRUE(process_events_until([&] { return outcome.has_value(); }, 5s));
        EXPECT_TRUE(outcome->timed_out);
        EXPECT_FALSE(outcome->value.has_value());
        EXPECT_FALSE(job.busy());
    }
    // The job object is gone by now, yet its thread counts as running until the gate opens.
    gate->release();
    EXPECT_TRUE(process_events_until([] { return one_shot_jobs_running() == 0; }, 5s));
}

TEST_F(ThreadOwnerTest, ARestartedOrDestroyedJobDropsTheLateAnswerAndCancelsTheWork)
{
    int delivered = 0;
    std::atomic<bool> saw_cancel{false};
    {
        Job job(owner_, "Test");
        auto slow = [&](const std::atomic<bool>& cancel) {
            while (!cancel)
                std::this_thread::sleep_for(5ms);
            saw_cancel = true;
            return 0;
        };
        job.start(slow, [&](Job::Outcome) { ++delivered; });
        // The two handlers add different amounts: the second run alone gives 10 x 2 = 20, while a
        // late answer from the first would make it 21.
        job.start([](const std::atomic<bool>&) { return 2; }, [&](Job::Outcome o) { delivered += 10 * o.value.value_or(0); });
        ASSERT_TRUE(process_events_until([&] { return !job.busy(); }, 5s));
        EXPECT_EQ(delivered, 20) << "only the second run answers";
        job.start(slow, [&](Job::Outcome) { ++delivered; }); // still running when the job goes
    }
    // The slow bodies write saw_cancel through a reference, so the test must not return before
    // both have ended.
    EXPECT_TRUE(process_events_until([] { return one_shot_jobs_running() == 0; }, 5s));
    EXPECT_TRUE(saw_cancel);
    process_events_until([] { return false; }, 50ms);
    EXPECT_EQ(delivered, 20);
}

TEST_F(ThreadOwnerTest, ACallFromAnotherThreadRunsOnTheTargetsThreadAndIsWaitedFor)
{
    QThread* ran_on = nullptr;
    std::atomic<bool> returned{false};
    std::atomic<bool> answered{false};
    GuardedThread caller("Test", [&](const std::atomic<bool>&) {
        answered = run_on_thread_of(owner_, [&] { ran_on = QThread::currentThread(); }, 5s);
        // Set last, so answered has its final value once the loop below sees this flag.
        returned = true;
    });
    // The requested call runs on this very thread, so events must be processed while the caller
    // waits; joining the caller first would let its 5 s run out.
    ASSERT_TRUE(process_events_until([&] { return returned.load(); }, 5s));
    caller.stop();
    EXPECT_TRUE(answered);
    EXPECT_EQ(ran_on, owner_.thread());
}

TEST_F(ThreadOwnerTest, ACallTheTargetThreadNeverStartsIsDroppedAfterTheWait)
{
    bool ran = false;
    // Starts as true, so the check below passes only if the call really reported false.
    std::atomic<bool> answered{true};
    GuardedThread caller("Test", [&](const std::atomic<bool>&) {
        answered = run_on_thread_of(owner_, [&] { ran = true; }, 100ms);
    });
    // Blocks without processing events, so the queued call cannot start within its 100 ms.
    EXPECT_TRUE(caller.wait_until_finished(5s)) << "this thread is busy: the caller gives up";
    caller.stop();
    EXPECT_FALSE(answered);
    // The first chance for a call still in the queue to run, and ran is captured by reference.
    process_events_until([] { return false; }, 50ms);
    EXPECT_FALSE(ran) << "a dropped call never runs late";
}

} // namespace
} // namespace qv
