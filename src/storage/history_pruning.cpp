/*
 * Repeats a pruning pass and a wait of one interval on a background thread until the destructor
 * sets the stop flag. Flag and pass count sit in a block the thread's function co-owns, so the
 * loop does not use the HistoryPruning object. One condition variable serves both the sleeping
 * loop and wait_for_passes().
 */
#include "storage/history_pruning.h"

#include "database/history_retention.h"
#include "utils/log.h"

#include <string>

namespace qv {

HistoryPruning::HistoryPruning(DatabaseManager& db, std::chrono::milliseconds interval)
{
    thread_ = GuardedThread("HistoryPruning", [&db, interval, shared = shared_](const std::atomic<bool>&) {
        std::unique_lock lock(shared->mutex);
        while (!shared->stopping) {
            // Pruning runs unlocked, so a stop request or a waiting caller is not held up by
            // database work.
            lock.unlock();
            const PrunedHistory pruned = prune_history_past_retention(db);
            if (pruned.total() > 0)
                log_line("HistoryPruning", "Pruned " + std::to_string(pruned.alerts) + " alerts, " +
                                               std::to_string(pruned.tracking_events) + " tracking events, " +
                                               std::to_string(pruned.evidence) + " clock evidence rows and " +
                                               std::to_string(pruned.delivered_events) +
                                               " delivered outbox rows past the retention period");
            lock.lock();
            ++shared->passes;
            shared->wake.notify_all();
            // The predicate is tested before sleeping, so a stop set during the pass ends the loop
            // without waiting out the interval.
            shared->wake.wait_for(lock, interval, [&] { return shared->stopping; });
        }
    });
}

HistoryPruning::~HistoryPruning()
{
    thread_.stop(GuardedThread::kDefaultStopWait, [shared = shared_] {
        std::lock_guard lock(shared->mutex);
        shared->stopping = true;
        shared->wake.notify_all();
    });
}

bool HistoryPruning::wait_for_passes(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(shared_->mutex);
    return shared_->wake.wait_for(lock, timeout, [&] { return shared_->passes >= count; });
}

} // namespace qv
