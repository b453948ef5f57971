/*
 * Plays chimes through Qt Multimedia into the null sink of the private PulseAudio server, and
 * skips each test when that server is not running. Nothing can be heard, so playback is judged by
 * results and elapsed time: a sound must take at least as long as its audio. The first tests call
 * QtAudioOutput directly; the later ones use start_chime() and receive the result from its
 * callback through a promise.
 */
#include "pulse_server.h"

#include "audio/chime_player.h"
#include "audio/qt_audio_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qv::ChimeResult;

class RealPlayback : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running at all, and the report shows why
        // the server is missing.
        if (qv::test::running_pulse_server() == nullptr)
            GTEST_SKIP() << qv::test::pulse_server_unavailable_reason();
    }
};

TEST_F(RealPlayback, NullSinkIsTheDefaultDevice)
{
    qv::QtAudioOutput output;
    EXPECT_TRUE(output.available());
}

TEST_F(RealPlayback, EachKindPlaysToItsEnd)
{
    qv::QtAudioOutput output;
    const qv::ChimePlan chime = qv::plan_chime("double_beep", "crisp", 100, 120); // 84 + 35 + 108 ms
    const qv::ChimePlan beep = qv::system_beep_plan(qv::SystemBeep::Ok);           // 150 ms
    const struct {
        qv::AudioKind kind;
        const qv::ChimePlan& plan;
        // The least time play() may take: two tones and the gap between them make 84 + 35 + 108 =
        // 227 ms for the chime.
        std::chrono::milliseconds audio;
    } cases[] = {{qv::AudioKind::Wav, chime, 227ms}, {qv::AudioKind::Buzzer, chime, 227ms},
                 {qv::AudioKind::SystemBeep, beep, 150ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_TRUE(output.play(c.plan, c.kind, {}));
        EXPECT_GE(std::chrono::steady_clock::now() - begin, c.audio); // waited for the sound itself
    }
}

TEST_F(RealPlayback, CombinedChimeReportsPlayedFromItsThread)
{
    std::promise<ChimeResult> finished;
    const auto begin = std::chrono::steady_clock::now();
    qv::start_chime({"chime_rising", "crisp", 100, 120, "combined"},
                    [&finished](ChimeResult result) { finished.set_value(result); });
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 200ms); // the caller never waits for sound

    // Taking the future after the start is fine: the promise keeps a value that was set earlier.
    auto future = finished.get_future();
    // An ASSERT, because get() on a result that never comes would block without limit.
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(future.get(), ChimeResult::Played);
    // Both halves together are about 0.55 s of audio.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 500ms);
    EXPECT_TRUE(qv::wait_for_chimes(5s));
}

TEST_F(RealPlayback, TwoChimesAtOnceBothPlay)
{
    // A clock-in and a clock-out chime may overlap: two sinks on one device.
    std::promise<ChimeResult> first, second;
    // Neither result is awaited until both chimes have been started, which lets them overlap.
    qv::start_chime({"chime_rising", "standard", 60, 200, "host"}, [&first](ChimeResult r) { first.set_value(r); });
    qv::start_chime({"chime_descending", "standard", 60, 200, "host"},
                    [&second](ChimeResult r) { second.set_value(r); });
    auto a = first.get_future();
    auto b = second.get_future();
    ASSERT_EQ(a.wait_for(20s), std::future_status::ready);
    ASSERT_EQ(b.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(a.get(), ChimeResult::Played);
    EXPECT_EQ(b.get(), ChimeResult::Played);
}

TEST_F(RealPlayback, StopEndsAPlayingChimePromptly)
{
    std::promise<ChimeResult> finished;
    qv::start_chime({"deep_tone", "standard", 50, 500, "host"}, // one second of audio
                    [&finished](ChimeResult result) { finished.set_value(result); });
    // Gives the sound time to begin; 200 ms into one second of audio, most of it is still to come
    // when the stop arrives.
    std::this_thread::sleep_for(200ms);
    const auto begin = std::chrono::steady_clock::now();
    qv::stop_chimes();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
    auto future = finished.get_future();
    // A zero wait demands that stop_chimes() returns only after the callback has delivered its
    // result.
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(future.get(), ChimeResult::Stopped);
}

} // namespace
