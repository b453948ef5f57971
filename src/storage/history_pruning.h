#pragma once
// HistoryPruning: prunes old history rows (database/history_retention.h) on a
// thread of its own, once when started and then once a day, so neither the
// window nor a camera ever waits for it. Stopping wakes the wait at once.

#include "threads/guarded_thread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace qv {

class DatabaseManager;

class HistoryPruning {
public:
    static constexpr std::chrono::hours kInterval{24};

    // The database must outlive the process's threads (the process-wide one does).
    explicit HistoryPruning(DatabaseManager& db, std::chrono::milliseconds interval = kInterval);
    ~HistoryPruning();
    HistoryPruning(const HistoryPruning&) = delete;
    HistoryPruning& operator=(const HistoryPruning&) = delete;

    // Waits at most `timeout` until `count` passes have run.
    bool wait_for_passes(int count, std::chrono::milliseconds timeout) const;

private:
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;
        int passes = 0;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    GuardedThread thread_;
};

} // namespace qv
