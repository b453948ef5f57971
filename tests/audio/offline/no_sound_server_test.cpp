/*
 * Checks that chimes end quickly and without sound when no audio device can be reached. The
 * fixture gives each test its own QCoreApplication, so a test may destroy it early. Some tests
 * drive QtAudioOutput directly or through run_chime(), which returns the result; others use the
 * calls that leave chimes running and then wait for them or stop them. Elapsed time is checked
 * along with the results, because a hang on a missing server would hold up the caller.
 */
#include "audio/chime.h"
#include "audio/chime_player.h"
#include "audio/qt_audio_output.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qv::ChimeResult;

std::unique_ptr<QCoreApplication> make_application()
{
    // QCoreApplication keeps references to argc and argv, so both must outlive it; statics also
    // serve the next test's object.
    static int argc = 1;
    static char name[] = "test_utils_audio_offline";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

class NoSoundServer : public testing::Test {
protected:
    std::unique_ptr<QCoreApplication> app = make_application();
};

TEST_F(NoSoundServer, QtOutputReportsNoDeviceAndFailsAtOnce)
{
    qv::QtAudioOutput output;
    EXPECT_FALSE(output.available());
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(output.play(qv::plan_chime("chime_rising", "standard", 80, 110), qv::AudioKind::Wav, {}));
    EXPECT_NO_THROW(output.ring_bell()); // standard output is no terminal here: nothing written
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
}

TEST_F(NoSoundServer, ChimeEndsSilentlyAndPromptly)
{
    qv::QtAudioOutput output;
    const auto begin = std::chrono::steady_clock::now();
    for (const char* mode : {"host", "buzzer", "combined"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(qv::run_chime({"windows_ding", "standard", 80, 110, mode}, output), ChimeResult::Silent);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
}

TEST_F(NoSoundServer, PublicChimeCallsReturnAtOnceAndFinishQuickly)
{
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(qv::play_audio_feedback("triple_beep", "high", 100, 500, "combined"));
    EXPECT_NO_THROW(qv::play_checkin_beep());
    EXPECT_NO_THROW(qv::play_checkout_beep());
    // Measured before wait_for_chimes(), so the 200 ms cover just the three calls; the 1 s below
    // takes in the chimes as well.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 200ms);
    EXPECT_TRUE(qv::wait_for_chimes(1s));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
}

// Plays until stopped.
class EndlessOutput final : public qv::AudioOutput {
public:
    bool available() override { return true; }
    bool play(const qv::ChimePlan&, qv::AudioKind, std::stop_token stop) override
    {
        // Ends the loop if no stop request comes. At 10 s it lies far above the test's 1 s limit,
        // so a missed stop shows up as a failure and not as an endless hang.
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!stop.stop_requested() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(2ms);
        return false;
    }
    void ring_bell() override {}
};

TEST_F(NoSoundServer, DestroyingTheApplicationStopsAndJoinsPlayingChimes)
{
    qv::ScopedAudioOutput scoped(std::make_shared<EndlessOutput>());
    // Atomic because the callbacks add to it from the chimes' threads; they hold a reference, so
    // the chimes must end before this scope does.
    std::atomic<int> stopped{0};
    for (int i = 0; i < 2; ++i)
        qv::start_chime({}, [&stopped](ChimeResult result) {
            if (result == ChimeResult::Stopped)
                ++stopped;
        });
    const auto begin = std::chrono::steady_clock::now();
    app.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
    EXPECT_EQ(stopped.load(), 2); // both threads ended before the application object was gone
    EXPECT_TRUE(qv::wait_for_chimes(0ms));
}

TEST_F(NoSoundServer, WithoutAnApplicationObjectNothingIsPlayed)
{
    app.reset();
    qv::QtAudioOutput output;
    EXPECT_FALSE(output.available());
    EXPECT_EQ(qv::run_chime({"chime_rising", "standard", 80, 110, "combined"}, output), ChimeResult::Silent);
}

} // namespace
