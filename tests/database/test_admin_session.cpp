// The administrator session: the guess limit on the PIN (kept across a
// restart, immune to a clock set back), the factory PIN, the idle relock.

#include "database/admin_session.h"
#include "support/test_database.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace qv::test {
namespace {

using std::chrono::seconds;
using Result = PinCheck::Result;

// Exercises the PIN check and the session it opens, with a manual clock in place of real waiting.
// check_pin counts failures and returns a result, open takes that result and unlocks only for an
// accepted PIN that is not the factory one, and use keeps the session alive until it idles out.
// The failure count is kept in the database, so it is shared by every manager on the same file.
constexpr const char* kPin = kTestAdminPin;

class AdminSessionTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so the database already exists when the PIN is
    // stored.
    AdminSessionTest() { db_.store_admin_pin(); }

    std::shared_ptr<ManualClock> clock_ =
        std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 4), QTime(9, 0)));
    ScopedClock scoped_{clock_};
    TestDatabase db_;
    // A reference into the database object, so it must be declared after db_.
    AdminSession& session_ = db_->admin_session();
};

// Four failures cost nothing and the fifth brings 30 seconds, so five guesses are free and the
// sixth has to wait. The huge count checks that the wait stays at an hour and does not overflow.
TEST(AdminPinDelay, FiveFreeThenGrowingToAnHour)
{
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0}, {4, 0}, {5, 30}, {6, 60}, {7, 300}, {8, 900}, {9, 3600}, {19, 3600}, {1000000, 3600}};
    for (const auto& [failures, wait] : cases)
        EXPECT_EQ(admin_pin_delay(failures), seconds(wait)) << failures << " failures";
}

TEST_F(AdminSessionTest, TwentyWrongPinsTakeTheDocumentedWaitsAndSurviveARestart)
{
    std::int64_t waited = 0;
    std::int64_t documented = 0;
    for (int attempt = 1; attempt <= 20; ++attempt) {
        const seconds wait = session_.pending_wait();
        // Before attempt n there are n - 1 failures, so the first wait, 30 seconds, comes before
        // attempt 6.
        EXPECT_EQ(wait, admin_pin_delay(attempt - 1)) << "before attempt " << attempt;
        documented += admin_pin_delay(attempt - 1).count();
        if (wait.count() > 0) {
            // Neither a wrong nor the right PIN is looked at until the wait is over.
            clock_->advance_seconds(wait.count() - 1);
            // Tried one second before the wait ends. These two checks must not count as failures,
            // or the numbers expected below would run ahead of attempt.
            EXPECT_EQ(session_.check_pin("0000").result, Result::Throttled);
            EXPECT_EQ(session_.check_pin(kPin).result, Result::Throttled);
            clock_->advance_seconds(1);
            waited += wait.count();
        }
        // Only the rejected check is captured, so the log examined below belongs to this attempt
        // alone.
        testing::internal::CaptureStdout();
        const PinCheck check = session_.check_pin("1357");
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(check.result, Result::Rejected);
        EXPECT_EQ(check.wait, admin_pin_delay(attempt));
        EXPECT_NE(log.find("[AdminSession] Wrong administrator PIN (" + std::to_string(attempt) + " in a row)"),
                  std::string::npos);
        EXPECT_EQ(log.find("1357"), std::string::npos) << "the PIN tried is never logged";
    }
    EXPECT_GE(waited, documented);
    // Attempts 6 to 9 wait 30, 60, 300 and 900 seconds, and attempts 10 to 20 wait an hour each,
    // eleven times: 40890 seconds in all.
    EXPECT_EQ(documented, 30 + 60 + 300 + 900 + 3600 * 11);

    // A restart reads the same wait from the database.
    clock_->advance_seconds(100);
    {
        DatabaseManager restarted(db_.path());
        EXPECT_EQ(restarted.admin_session().pending_wait(), seconds(3600 - 100));
        EXPECT_EQ(restarted.admin_session().check_pin(kPin).result, Result::Throttled);
        clock_->advance_seconds(3600 - 100);
        const PinCheck right = restarted.admin_session().check_pin(kPin);
        EXPECT_EQ(right.result, Result::Accepted);
        EXPECT_FALSE(right.factory_pin);
    }
    // The PIN was accepted through the other manager, yet this session sees the count cleared, so
    // it cannot be relying on a copy of its own.
    EXPECT_EQ(session_.pending_wait(), seconds(0)) << "the right PIN clears the count";
    EXPECT_EQ(db_.scalar("SELECT value FROM app_settings WHERE key = 'admin_pin_failures'"), "0");
}

TEST_F(AdminSessionTest, AClockSetBackDuringAWaitDoesNotLengthenIt)
{
    // Each pass first sits out the wait that is due: none before the first five guesses and 30
    // seconds before the sixth, which leaves 60.
    for (int i = 0; i < 6; ++i) {
        clock_->advance_seconds(session_.pending_wait().count());
        session_.check_pin("0000");
    }
    ASSERT_EQ(session_.pending_wait(), seconds(60));
    clock_->advance_seconds(-86400);
    EXPECT_EQ(session_.pending_wait(), seconds(60)) << "a day back still waits one step, no more";
    clock_->advance_seconds(60);
    EXPECT_EQ(session_.check_pin(kPin).result, Result::Accepted);
}

TEST_F(AdminSessionTest, PinsOfSixtyFourCharactersAndLonger)
{
    const std::string longest(kMaxAdminPinLength, 'x');
    ASSERT_TRUE(acceptable_admin_pin(longest));
    EXPECT_FALSE(acceptable_admin_pin(longest + "x"));
    EXPECT_EQ(session_.check_pin(longest).result, Result::Rejected);
    EXPECT_EQ(session_.check_pin(std::string(100000, '9')).result, Result::Rejected) << "counted, no hash worked";
    // Both the longest allowed PIN and the far too long one count as failures.
    EXPECT_EQ(db_.scalar("SELECT value FROM app_settings WHERE key = 'admin_pin_failures'"), "2");
    db_.store_admin_pin(longest);
    EXPECT_EQ(session_.check_pin(longest).result, Result::Accepted);
}

TEST_F(AdminSessionTest, TheFactoryPinIsAcceptedButOpensNothingUntilChanged)
{
    db_.store_admin_pin(setting::kAdminPin.default_text);
    const PinCheck check = session_.check_pin(setting::kAdminPin.default_text);
    EXPECT_EQ(check.result, Result::Accepted);
    EXPECT_TRUE(check.factory_pin);
    // The PIN is right, so the refusal to open must come from the factory_pin mark in the result.
    session_.open(check);
    EXPECT_FALSE(session_.is_open());
}

TEST_F(AdminSessionTest, OpensWithThePinAndLocksWhenIdleOrTold)
{
    EXPECT_FALSE(session_.use());
    session_.open(session_.check_pin("0000"));
    EXPECT_FALSE(session_.is_open()) << "a wrong PIN opens nothing";
    session_.open(session_.check_pin(kPin));
    ASSERT_TRUE(session_.is_open());

    // Each use restarts the idle time (5 minutes by default).
    clock_->advance_seconds(4 * 60);
    EXPECT_TRUE(session_.use());
    clock_->advance_seconds(4 * 60 + 59);
    // is_open only looks: it does not restart the idle time, or the single second added next would
    // not lock the session 5 minutes after the last use.
    EXPECT_TRUE(session_.is_open());
    clock_->advance_seconds(1);
    EXPECT_FALSE(session_.is_open());
    EXPECT_FALSE(session_.use());

    db_->set_setting("admin_idle_lock_minutes", "1");
    session_.open(session_.check_pin(kPin));
    clock_->advance_seconds(60);
    EXPECT_FALSE(session_.is_open()) << "the idle time is a setting";

    session_.open(session_.check_pin(kPin));
    // With the time of last use now in the future, the idle time would come out negative, and that
    // has to count as expired.
    clock_->advance_seconds(-3600);
    EXPECT_FALSE(session_.is_open()) << "a clock set back locks too";

    session_.open(session_.check_pin(kPin));
    session_.lock();
    EXPECT_FALSE(session_.use());
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

// The window reads the session while a PIN is checked on a job's thread.
TEST_F(AdminSessionTest, PinChecksOnOtherThreadsAndTheWindowsReadsDoNotRace)
{
    std::atomic<bool> done{false};
    std::thread checker([&] {
        // Two wrong PINs stay within the free guesses, so the right one on the third pass is not
        // throttled and clears the count. That is why no wait is expected at the end.
        for (int i = 0; i < 3; ++i)
            session_.check_pin(i == 2 ? std::string(kPin) : "0000");
        done = true;
    });
    // The results are ignored; what matters is that these calls overlap with the checks. use could
    // extend a session, but none is open yet.
    std::thread window([&] {
        while (!done) {
            session_.is_open();
            session_.use();
        }
    });
    // Both threads must have ended before the session is examined, and before done goes out of
    // scope.
    checker.join();
    window.join();
    EXPECT_EQ(session_.pending_wait(), seconds(0));
    session_.open(session_.check_pin(kPin));
    EXPECT_TRUE(session_.use());
}

} // namespace
} // namespace qv::test
