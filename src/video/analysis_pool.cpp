/*
 * Shares a set of threads among cameras, with one job at a time for each. submit() leaves a frame
 * in the camera's slot and wakes a thread; serve() picks the slot due first, takes its frame out,
 * runs the job without the lock and then records the answer that sets the camera's next turn. One
 * mutex in Core guards the scheduling state, with one condition variable for new work and one for
 * ended jobs. Threads and feeds hold Core through shared_ptr, so it can outlive the pool.
 */
#include "video/analysis_pool.h"

#include "threads/thread_boundary.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSlowestIdleFps = 0.1;

// fps must be above zero; set_idle_fps() sees to that, and its lower limit caps the interval at 10
// seconds.
Clock::duration interval_of(double fps)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
}

} // namespace

// job is set before the slot is shared and is called without the mutex; the scheduling fields need
// the mutex held.
struct AnalysisFeed::Slot {
    std::string label;
    AnalysisPool::Job job;
    cv::Mat waiting; // empty while no frame waits
    QDateTime waiting_captured_at;
    Clock::time_point waiting_since{};
    Clock::time_point idle_due{}; // an idle camera's next turn
    // A new camera starts busy: its first frame is analysed at once and tells.
    bool busy = true;
    bool in_flight = false;
    bool closed = false;
    std::uint64_t analysed = 0;
    std::uint64_t replaced = 0;

    Clock::time_point due() const { return busy ? waiting_since : std::max(waiting_since, idle_due); }
};

struct AnalysisPool::Core {
    mutable std::mutex mutex;
    std::condition_variable work_changed; // a frame came, a job ended, or the pool stops
    std::condition_variable job_ended;
    std::vector<std::shared_ptr<AnalysisFeed::Slot>> open_slots; // open feeds
    Clock::duration idle_interval{};
    bool stopping = false;
    int in_flight = 0;

    // The open slot due first that may run now, or null (mutex held).
    std::shared_ptr<AnalysisFeed::Slot> next_due(Clock::time_point& earliest) const;
    void serve(const std::atomic<bool>& stop);
    void run_job(AnalysisFeed::Slot& slot, const cv::Mat& frame, const QDateTime& captured_at);
};

// Passes over cameras with a job running or no frame. On a tie the feed opened first wins, and
// earliest is written only when a slot is found.
std::shared_ptr<AnalysisFeed::Slot> AnalysisPool::Core::next_due(Clock::time_point& earliest) const
{
    std::shared_ptr<AnalysisFeed::Slot> first;
    for (const auto& slot : open_slots) {
        if (slot->in_flight || slot->waiting.empty())
            continue;
        if (!first || slot->due() < first->due())
            first = slot;
    }
    if (first)
        earliest = first->due();
    return first;
}

// The loop of one pool thread. With an idle interval of 1000 ms, a turn due at 5000 but taken at
// 5300 puts the next at 6000; taken at 9000, it puts the next at 9500.
void AnalysisPool::Core::serve(const std::atomic<bool>& stop)
{
    std::unique_lock lock(mutex);
    while (!stopping && !stop.load()) {
        Clock::time_point due{};
        const std::shared_ptr<AnalysisFeed::Slot> slot = next_due(due);
        const auto now = Clock::now();
        if (!slot) {
            work_changed.wait(lock);
            continue;
        }
        if (due > now) {
            // A new frame can cut this wait short, and the loop then looks again for the slot due
            // first.
            work_changed.wait_until(lock, due);
            continue;
        }
        cv::Mat frame = std::move(slot->waiting);
        slot->waiting = cv::Mat();
        const QDateTime captured_at = slot->waiting_captured_at;
        // Set before the lock is let go: it keeps other threads off this slot and makes close()
        // wait. The local shared_ptr keeps the slot alive meanwhile, even after close() takes it
        // off the list.
        slot->in_flight = true;
        ++in_flight;
        // A fixed schedule: a turn taken late does not push the next one
        // back, so the floor rate holds; a camera far behind is not owed a burst.
        if (slot->busy)
            slot->idle_due = now + idle_interval;
        else
            slot->idle_due = std::max(slot->idle_due + idle_interval, now + idle_interval / 2);
        lock.unlock();
        run_job(*slot, frame, captured_at);
        lock.lock();
        slot->in_flight = false;
        ++slot->analysed;
        --in_flight;
        job_ended.notify_all();
        work_changed.notify_one(); // the camera may have a newer frame waiting already
    }
}

// Called without the mutex, so submit() goes on while the job runs. A job must not close its own
// feed without a time limit: close() would wait for in_flight, which clears only after the job
// returns.
void AnalysisPool::Core::run_job(AnalysisFeed::Slot& slot, const cv::Mat& frame, const QDateTime& captured_at)
{
    bool busy = true; // a failed analysis says nothing; the camera keeps its turns
    run_at_boundary("AnalysisPool", [&] { busy = slot.job(frame, captured_at); });
    const std::lock_guard lock(mutex);
    slot.busy = busy;
}

AnalysisPool::AnalysisPool(int threads, double idle_fps)
    : core_(std::make_shared<Core>()), threads_("AnalysisPool"),
      thread_count_(threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency())))
{
    // The interval must be set before the first thread starts, since serve() schedules with it.
    set_idle_fps(idle_fps);
    for (int i = 0; i < thread_count_; ++i)
        threads_.start([core = core_](const std::atomic<bool>& stop) { core->serve(stop); });
}

AnalysisPool::~AnalysisPool() { stop(); }

int AnalysisPool::stop()
{
    return threads_.stop_all(kStopWait, [core = core_] {
        {
            // Setting the flag with the mutex held means no thread can miss it between its check
            // and its wait.
            const std::lock_guard lock(core->mutex);
            core->stopping = true;
            for (const auto& slot : core->open_slots)
                slot->waiting = cv::Mat();
        }
        core->work_changed.notify_all();
    });
}

AnalysisFeed AnalysisPool::open_feed(std::string camera_label, Job job)
{
    auto slot = std::make_shared<AnalysisFeed::Slot>();
    slot->label = std::move(camera_label);
    slot->job = std::move(job);
    {
        const std::lock_guard lock(core_->mutex);
        if (!core_->stopping)
            core_->open_slots.push_back(slot);
        else
            slot->closed = true;
    }
    return AnalysisFeed(core_, std::move(slot));
}

void AnalysisPool::set_idle_fps(double fps)
{
    const std::lock_guard lock(core_->mutex);
    core_->idle_interval = interval_of(std::max(kSlowestIdleFps, fps));
}

double AnalysisPool::idle_fps() const
{
    const std::lock_guard lock(core_->mutex);
    return 1.0 / std::chrono::duration<double>(core_->idle_interval).count();
}

int AnalysisPool::jobs_in_flight() const
{
    const std::lock_guard lock(core_->mutex);
    return core_->in_flight;
}

AnalysisFeed& AnalysisFeed::operator=(AnalysisFeed&& other) noexcept
{
    if (this != &other) {
        // Waits, without limit, for a running job of the feed being overwritten. The source ends
        // up empty, so its own close() returns at once.
        close();
        core_ = std::move(other.core_);
        slot_ = std::move(other.slot_);
    }
    return *this;
}

void AnalysisFeed::submit(const cv::Mat& frame, const QDateTime& captured_at)
{
    if (!slot_ || frame.empty())
        return;
    {
        const std::lock_guard lock(core_->mutex);
        if (slot_->closed || core_->stopping)
            return;
        // A replacement keeps waiting_since, so a camera sending quickly does not lose its place:
        // waiting from 10 ms and replaced at 40 ms, it still counts from 10.
        if (slot_->waiting.empty())
            slot_->waiting_since = Clock::now();
        else
            ++slot_->replaced;
        // Shares the pixels with the caller's Mat, so the caller must not write into them
        // afterwards.
        slot_->waiting = frame;
        slot_->waiting_captured_at = captured_at;
    }
    core_->work_changed.notify_one();
}

bool AnalysisFeed::close(std::optional<std::chrono::milliseconds> wait)
{
    if (!slot_)
        return true;
    std::unique_lock lock(core_->mutex);
    if (!slot_->closed) {
        slot_->closed = true;
        slot_->waiting = cv::Mat();
        std::erase(core_->open_slots, slot_);
    }
    // Also reached on a repeated call: after a time-out gave false, the feed can be closed again
    // to wait for the same job.
    const auto idle = [this] { return !slot_->in_flight; };
    if (!wait) {
        core_->job_ended.wait(lock, idle);
        return true;
    }
    return core_->job_ended.wait_for(lock, *wait, idle);
}

std::uint64_t AnalysisFeed::analysed() const
{
    if (!slot_)
        return 0;
    const std::lock_guard lock(core_->mutex);
    return slot_->analysed;
}

std::uint64_t AnalysisFeed::replaced() const
{
    if (!slot_)
        return 0;
    const std::lock_guard lock(core_->mutex);
    return slot_->replaced;
}

bool AnalysisFeed::busy() const
{
    if (!slot_)
        return false;
    const std::lock_guard lock(core_->mutex);
    return slot_->busy;
}

} // namespace qv
