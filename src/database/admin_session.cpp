/*
 * Checks PINs against a failure count kept in the settings, and holds the open session in memory
 * under a mutex. A caller passes the result of check_pin() to open(), then calls use() before each
 * change. The mutex guards only the open flag and the last use; the settings are read outside it.
 */
#include "database/admin_session.h"

#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/text.h"

#include <algorithm>
#include <array>
#include <exception>

namespace qv {

namespace {

struct FailureState {
    std::int64_t failures = 0;
    std::int64_t failed_at = 0; // epoch seconds
};

FailureState read_failures(DatabaseManager& db)
{
    // Text that is not a whole number reads as 0.
    FailureState state;
    state.failures = parse_whole(db.get_setting(setting::kAdminPinFailures.name, "0")).value_or(0);
    state.failed_at = parse_whole(db.get_setting(setting::kAdminPinFailedAt.name, "0")).value_or(0);
    return state;
}

std::chrono::seconds remaining_wait(const FailureState& state, std::int64_t now)
{
    // Six failures give a delay of 60 s: failed at 1000, 15 s are left at 1045, and at 1100 the
    // result of -40 is raised to 0.
    const std::int64_t delay = admin_pin_delay(state.failures).count();
    const std::int64_t left = state.failed_at + delay - now;
    return std::chrono::seconds(std::clamp<std::int64_t>(left, 0, delay));
}

std::int64_t now_seconds() { return now().toSecsSinceEpoch(); }

} // namespace

std::chrono::seconds admin_pin_delay(std::int64_t failures)
{
    static constexpr std::array<std::int64_t, 5> kSteps{30, 60, 300, 900, 3600};
    if (failures < kFreeAdminPinFailures)
        return std::chrono::seconds(0);
    // The fifth failure takes step 0 (30 s), the ninth step 4 (3600 s), and later ones stay at
    // step 4.
    const auto step = static_cast<std::size_t>(
        std::min<std::int64_t>(failures - kFreeAdminPinFailures, static_cast<std::int64_t>(kSteps.size()) - 1));
    return std::chrono::seconds(kSteps[step]);
}

bool acceptable_admin_pin(const std::string& pin)
{
    if (pin.size() < static_cast<std::size_t>(kMinAdminPinLength) ||
        pin.size() > static_cast<std::size_t>(kMaxAdminPinLength))
        return false;
    // Bytes of non-ASCII characters fail this test whether char is signed or not.
    return std::all_of(pin.begin(), pin.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

AdminSession::AdminSession(DatabaseManager& db) : db_(db) {}

std::chrono::seconds AdminSession::pending_wait()
{
    const FailureState state = read_failures(db_);
    const std::int64_t current = now_seconds();
    if (state.failures > 0 && state.failed_at > current) {
        // The clock was set back: the wait starts again from now, so it is
        // neither lengthened by the jump nor skipped. (A clock set forward
        // shortens it; a wall clock kept across restarts cannot prevent that.)
        db_.set_setting(setting::kAdminPinFailedAt.name, std::to_string(current));
        return admin_pin_delay(state.failures);
    }
    return remaining_wait(state, current);
}

PinCheck AdminSession::check_pin(const std::string& entered)
{
    // A throttled try is not counted, so trying during the wait does not lengthen it.
    if (const auto wait = pending_wait(); wait.count() > 0)
        return PinCheck{PinCheck::Result::Throttled, wait, false};

    const std::string pin = trimmed(entered);
    // Longer than any PIN that can be set: no hash is worked for it.
    const bool right = pin.size() <= static_cast<std::size_t>(kMaxAdminPinLength) && db_.verify_admin_pin(pin);
    if (right) {
        // The time of the last failure may stay: with no failures the delay is 0, whatever that
        // time says.
        db_.set_setting(setting::kAdminPinFailures.name, "0");
        return PinCheck{PinCheck::Result::Accepted, std::chrono::seconds(0), pin == setting::kAdminPin.default_text};
    }

    FailureState state;
    {
        // Counted under the write lock: two consoles failing at once both count.
        Transaction transaction(db_.get_connection());
        // Read again inside the transaction, because the count seen by pending_wait() may be out
        // of date by now.
        state = read_failures(db_);
        ++state.failures;
        state.failed_at = now_seconds();
        db_.set_setting(setting::kAdminPinFailures.name, std::to_string(state.failures));
        db_.set_setting(setting::kAdminPinFailedAt.name, std::to_string(state.failed_at));
        transaction.commit();
    }
    log_line("AdminSession", "Wrong administrator PIN (" + std::to_string(state.failures) + " in a row)");
    return PinCheck{PinCheck::Result::Rejected, admin_pin_delay(state.failures), false};
}

void AdminSession::open(const PinCheck& check)
{
    // A right factory PIN is accepted by check_pin() yet opens nothing here.
    if (check.result != PinCheck::Result::Accepted || check.factory_pin)
        return;
    std::lock_guard lock(mutex_);
    open_ = true;
    last_use_ = now();
}

void AdminSession::lock()
{
    std::lock_guard lock(mutex_);
    open_ = false;
}

std::chrono::seconds AdminSession::_idle_limit()
{
    try {
        return std::chrono::minutes(read_whole(db_, setting::kAdminIdleLockMinutes));
    } catch (const std::exception& error) {
        log_line("AdminSession", std::string("Idle time not read, the default applies: ") + error.what());
        return std::chrono::minutes(static_cast<int>(default_number(setting::kAdminIdleLockMinutes)));
    }
}

bool AdminSession::is_open()
{
    // Read before the mutex is taken, so a slow database read does not hold up lock(). With a
    // limit of 10 minutes the session is open at 599 s and closed at 600 s, and stays closed until
    // the next open().
    const auto limit = _idle_limit();
    const QDateTime current = now();
    std::lock_guard lock(mutex_);
    // A clock set back counts as idle time too: the session never outlives a jump.
    if (open_ && (current < last_use_ || last_use_.secsTo(current) >= limit.count()))
        open_ = false;
    return open_;
}

bool AdminSession::use()
{
    if (!is_open())
        return false;
    // is_open() has released the mutex, so lock() may have run in between; returning open_ as it
    // is now respects that.
    std::lock_guard lock(mutex_);
    last_use_ = now();
    return open_;
}

} // namespace qv
