#pragma once
// One running program per data folder: two would write the same database,
// recordings and outbox. The lock is an flock() on "quorvantel.lock" in the
// folder, so the system drops it when the holder ends in any way (a kill or
// a crash never leaves it stuck); the file keeps the holder's process id for
// the message a second start shows.

#include <filesystem>
#include <optional>
#include <string>

namespace qv {

class InstanceLock {
public:
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    ~InstanceLock();

    // The lock of data_dir, or nullopt with `refusal` saying why (another
    // program holds it, or the lock file cannot be made).
    static std::optional<InstanceLock> acquire(const std::filesystem::path& data_dir, std::string& refusal);

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace qv
