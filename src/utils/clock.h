#pragma once
// The one source of "now" for every rule that depends on the date or the time
// of day (attendance, chunk names, metrics, chime debouncing). Production code
// reads the system clock; tests install a ManualClock and set 09:15:30 or a
// Wednesday the 3rd. Thread-safe: workers read while a test may set.

#include <QDateTime>

#include <memory>
#include <mutex>

namespace qv {

class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time.
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock that stands still until told otherwise.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start) : now_(std::move(start)) {}
    QDateTime now() const override;
    void set(const QDateTime& value);
    void advance_ms(qint64 ms);
    void advance_seconds(qint64 seconds) { advance_ms(seconds * 1000); }

private:
    mutable std::mutex mutex_;
    QDateTime now_;
};

// The process-wide clock.
std::shared_ptr<const Clock> current_clock();
void set_clock(std::shared_ptr<const Clock> clock); // nullptr restores the system clock
QDateTime now();

// Installs a clock for the life of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<const Clock> clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<const Clock> previous_;
};

} // namespace qv
