#pragma once
// AsyncStorageStatus: asks for the disk status of the storage folder on a
// thread of its own, so that a slow or dead network share never freezes the
// window. The owner (user-interface thread) starts a query and polls for the
// answer; a query not answered within the time-out reads as inaccessible.
//
// A thread blocked in the file system cannot be interrupted. The destructor
// waits for it a bounded time and then leaves it to end on its own: it holds
// only its probe (shared configuration and disk source) and its shared
// result, never this object.

#include "storage/storage_manager.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class AsyncStorageStatus {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};
    static constexpr std::chrono::milliseconds kDestructorWait{2000};

    explicit AsyncStorageStatus(std::chrono::milliseconds timeout = kDefaultTimeout);
    ~AsyncStorageStatus();
    AsyncStorageStatus(const AsyncStorageStatus&) = delete;
    AsyncStorageStatus& operator=(const AsyncStorageStatus&) = delete;

    // Starts a query; a query still running is abandoned (its answer dropped).
    void start(std::function<StorageStatus()> probe);
    bool busy() const { return state_ != nullptr; }
    // The answer once it is there (or the time-out's), then idle again.
    std::optional<StorageStatus> poll();
    // Threads started by any instance that have not ended yet.
    static int threads_running();

private:
    struct State;
    // Drops the running query: joined if it ends within `wait`, else detached.
    void abandon(std::chrono::milliseconds wait);

    std::chrono::milliseconds timeout_;
    std::shared_ptr<State> state_;
    std::chrono::steady_clock::time_point started_;
};

} // namespace qv
