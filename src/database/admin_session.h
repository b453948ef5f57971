#pragma once
// AdminSession: the one administrator session of the console. Every change a
// site depends on (people, cameras, thresholds, storage, policies, cloud,
// today's reset, status changes) needs it open; viewing never does. It opens
// with the administrator PIN and closes on "Lock", when the window is hidden
// and after an idle time without administrator actions (qv::now()).
//
// PIN guesses are limited: after five wrong PINs in a row each further try
// waits longer (30 s, 1 min, 5 min, 15 min, then 1 h). The count and the time
// of the last failure are kept in the database, so a restart does not reset
// them. check_pin() is slow on purpose (PBKDF2) and may run on any thread;
// the rest is cheap and also thread-safe.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include <QDateTime>

namespace qv {

class DatabaseManager;

inline constexpr int kMinAdminPinLength = 4;
inline constexpr int kMaxAdminPinLength = 64;
// Wrong PINs in a row that cost no wait.
inline constexpr std::int64_t kFreeAdminPinFailures = 5;

// The wait before the next try after `failures` wrong PINs in a row.
std::chrono::seconds admin_pin_delay(std::int64_t failures);
// A PIN anyone can type on any keyboard: 4 to 64 printable ASCII characters, no blanks.
bool acceptable_admin_pin(const std::string& pin);

struct PinCheck {
    enum class Result {
        Accepted,  // the PIN is right
        Rejected,  // wrong (or too long to be a PIN); counted
        Throttled, // a wait after earlier failures is still running; the PIN was not looked at
    };
    Result result = Result::Rejected;
    std::chrono::seconds wait{0}; // Rejected / Throttled: the wait before the next try
    bool factory_pin = false;     // Accepted: still the factory PIN, which must be changed first
};

class AdminSession {
public:
    explicit AdminSession(DatabaseManager& db);
    AdminSession(const AdminSession&) = delete;
    AdminSession& operator=(const AdminSession&) = delete;

    // Verifies a PIN under the guess limit, counting a failure. Does not open
    // the session. Any thread.
    PinCheck check_pin(const std::string& entered);
    // The wait that is still running before the next PIN may be tried.
    std::chrono::seconds pending_wait();

    // Opens the session after check_pin() accepted the PIN.
    void open(const PinCheck& check);
    void lock();
    // Open and not idle for too long (an idle session locks here).
    bool is_open();
    // is_open(), and a use restarts the idle time: call right before a change.
    bool use();

private:
    std::chrono::seconds _idle_limit();

    DatabaseManager& db_;
    std::mutex mutex_;
    bool open_ = false;
    QDateTime last_use_;
};

} // namespace qv
