/*
 * Checks how a chime request is turned into sound attempts, first in the caller's thread through
 * run_chime and then on background threads through start_chime. The direct tests hand run_chime a
 * RecordingAudioOutput and compare the logged attempts, the returned ChimeResult and the bell
 * count. The threaded tests install an output with ScopedAudioOutput, start chimes, and
 * synchronize through a future, wait_for_chimes or stop_chimes before they read results.
 * BlockingOutput keeps a chime running until the test releases or stops it, which makes the timing
 * observable.
 */
#include "audio/chime_player.h"

#include "recording_audio_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qv::AudioKind;
using qv::ChimeResult;
using Attempts = std::vector<std::string>;

// Builds the success predicate for the recording output: a kind in the list fails and one not in
// it succeeds, so an empty list lets each attempt succeed. The list is captured by value because
// the returned function outlives the parameter.
std::function<bool(const qv::ChimePlan&, AudioKind)> failing(std::vector<AudioKind> kinds)
{
    return [kinds](const qv::ChimePlan&, AudioKind kind) {
        return std::find(kinds.begin(), kinds.end(), kind) == kinds.end();
    };
}

TEST(RunChime, OutputModesAndTheirFallbacks)
{
    const struct {
        const char* name;
        const char* sound_type;
        const char* mode;
        std::vector<AudioKind> failing_kinds;
        Attempts attempts;
        ChimeResult result;
        int bells;
    } cases[] = {
        {"host plays the WAV", "chime_rising", "host", {}, {"wav:chime_rising"}, ChimeResult::Played, 0},
        {"buzzer plays the tone generator", "ping_high", "buzzer", {}, {"buzzer:ping_high"}, ChimeResult::Played, 0},
        {"combined: buzzer, then WAV",
         "deep_tone",
         "combined",
         {},
         {"buzzer:deep_tone", "wav:deep_tone"},
         ChimeResult::Played,
         0},
        {"unknown mode plays as host", "deep_tone", "speakers", {}, {"wav:deep_tone"}, ChimeResult::Played, 0},
        {"host: failed WAV falls back to the tone generator",
         "chime_rising",
         "host",
         {AudioKind::Wav},
         {"wav:chime_rising", "buzzer:chime_rising"},
         ChimeResult::Fallback,
         0},
        {"combined: failed WAV is left at that",
         "chime_rising",
         "combined",
         {AudioKind::Wav},
         {"buzzer:chime_rising", "wav:chime_rising"},
         ChimeResult::Fallback,
         0},
        {"combined: failed buzzer goes to the last resort",
         "chime_rising",
         "combined",
         {AudioKind::Buzzer},
         {"buzzer:chime_rising", "buzzer:fallback_tone", "beep:windows_ding"},
         ChimeResult::Fallback,
         0},
        {"buzzer: failed tones go to the last resort",
         "chime_rising",
         "buzzer",
         {AudioKind::Buzzer},
         {"buzzer:chime_rising", "buzzer:fallback_tone", "beep:windows_ding"},
         ChimeResult::Fallback,
         0},
        {"host: everything fails, ending at the bell",
         "chime_rising",
         "host",
         {AudioKind::Wav, AudioKind::Buzzer, AudioKind::SystemBeep},
         {"wav:chime_rising", "buzzer:chime_rising", "buzzer:fallback_tone", "beep:windows_ding"},
         ChimeResult::Silent,
         1},
        {"ding plays the OK message beep only",
         "windows_ding",
         "combined",
         {},
         {"beep:windows_ding"},
         ChimeResult::Played,
         0},
        {"asterisk plays its own message beep",
         "windows_asterisk",
         "host",
         {},
         {"beep:windows_asterisk"},
         ChimeResult::Played,
         0},
        {"failed message beep continues as an unknown sound",
         "windows_asterisk",
         "host",
         {AudioKind::SystemBeep},
         {"beep:windows_asterisk", "wav:windows_asterisk"},
         ChimeResult::Played,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::RecordingAudioOutput output;
        output.succeeds = failing(c.failing_kinds);
        qv::ChimeRequest request;
        request.sound_type = c.sound_type;
        request.output_mode = c.mode;
        EXPECT_EQ(qv::run_chime(request, output), c.result);
        EXPECT_EQ(output.attempts(), c.attempts);
        EXPECT_EQ(output.bells(), c.bells);
    }
}

TEST(RunChime, PlaysThePlanOfTheRequest)
{
    qv::test::RecordingAudioOutput output;
    // Out-of-range inputs show that the plan is clamped before playing: volume 0 becomes 0.05 and
    // 1000 ms becomes 500 ms. With the crisp factor 1.5 the first tone is 1400 × 1.5 = 2100 Hz for
    // 0.7 × 500 = 350 ms, while the 35 ms pause is not scaled.
    qv::run_chime({"double_beep", "CRISP", 0, 1000, "host"}, output);
    const auto played = output.played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].plan.sound_type, "double_beep");
    EXPECT_DOUBLE_EQ(played[0].plan.pitch_multiplier, 1.5);
    EXPECT_DOUBLE_EQ(played[0].plan.volume_factor, 0.05);
    EXPECT_EQ(played[0].plan.base_duration_ms, 500);
    EXPECT_EQ(played[0].plan.tones, (std::vector<qv::Tone>{{2100, 350}, {0, 35}, {2625, 450}}));
}

TEST(RunChime, WithoutADeviceOnlyTheBellIsTried)
{
    qv::test::RecordingAudioOutput output;
    // With no device the whole fallback chain is skipped, including the message beep, although
    // combined mode would otherwise start with the buzzer.
    output.device_present = false;
    EXPECT_EQ(qv::run_chime({"chime_rising", "standard", 80, 110, "combined"}, output), ChimeResult::Silent);
    EXPECT_TRUE(output.attempts().empty());
    EXPECT_EQ(output.bells(), 1);
}

TEST(RunChime, AnOutputThatThrowsCountsAsAFailedAttempt)
{
    qv::test::RecordingAudioOutput output;
    output.succeeds = [](const qv::ChimePlan&, AudioKind kind) -> bool {
        // Throwing for WAV must have the same effect as returning false: the exception stays
        // inside run_chime and the tone generator is tried next.
        if (kind == AudioKind::Wav)
            throw std::runtime_error("sink exploded");
        return true;
    };
    EXPECT_EQ(qv::run_chime({"chime_rising", "standard", 80, 110, "host"}, output), ChimeResult::Fallback);
    EXPECT_EQ(output.attempts(), (Attempts{"wav:chime_rising", "buzzer:chime_rising"}));
}

TEST(RunChime, AStopRequestSkipsTheFallbacks)
{
    qv::test::RecordingAudioOutput output;
    std::stop_source stop;
    // The stop is requested before the run starts, so the outcome does not depend on timing. One
    // WAV attempt is still made, but neither the tone generator nor the bell follows it.
    stop.request_stop();
    EXPECT_EQ(qv::run_chime({"chime_rising", "standard", 80, 110, "host"}, output, stop.get_token()),
              ChimeResult::Stopped);
    EXPECT_EQ(output.attempts(), (Attempts{"wav:chime_rising"}));
    EXPECT_EQ(output.bells(), 0);
}

// Plays "forever": until stopped or released.
class BlockingOutput final : public qv::AudioOutput {
public:
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};

    bool available() override { return true; }
    bool play(const qv::ChimePlan&, AudioKind, std::stop_token stop) override
    {
        started = true;
        // The deadline bounds the wait, so a chime that is neither released nor stopped ends after
        // 10 s instead of hanging the test run.
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!stop.stop_requested() && !released && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(2ms);
        // Success is reported for a release alone; a stop or the deadline returns false, and
        // run_chime has to tell a stop from an ordinary failure.
        return released.load();
    }
    void ring_bell() override {}
};

TEST(StartChime, ReturnsAtOnceAndReportsTheResultFromItsThread)
{
    auto output = std::make_shared<BlockingOutput>();
    qv::ScopedAudioOutput scoped(output);
    std::promise<std::pair<ChimeResult, std::thread::id>> finished;

    const auto begin = std::chrono::steady_clock::now();
    qv::start_chime({"chime_rising", "standard", 80, 110, "host"}, [&finished](ChimeResult result) {
        finished.set_value({result, std::this_thread::get_id()});
    });
    // BlockingOutput would hold an inline call for up to 10 s, so returning within 500 ms shows
    // that playing happens elsewhere.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 500ms);

    auto future = finished.get_future();
    EXPECT_EQ(future.wait_for(50ms), std::future_status::timeout); // still playing
    output->released = true;
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    const auto [result, thread] = future.get();
    EXPECT_EQ(result, ChimeResult::Played);
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_TRUE(qv::wait_for_chimes(5s));
}

TEST(StartChime, StopChimesEndsPlayingChimesAndJoinsThem)
{
    auto output = std::make_shared<BlockingOutput>();
    qv::ScopedAudioOutput scoped(output);
    std::atomic<int> stopped{0};
    for (int i = 0; i < 3; ++i)
        qv::start_chime({}, [&stopped](ChimeResult result) {
            if (result == ChimeResult::Stopped)
                ++stopped;
        });
    EXPECT_FALSE(qv::wait_for_chimes(50ms));

    const auto begin = std::chrono::steady_clock::now();
    // The count is read right after this call with no further wait, so the callbacks must have run
    // by the time stop_chimes returns. The 2 s limit is well below the 10 s deadline in
    // BlockingOutput, so chimes that merely timed out would not pass.
    qv::stop_chimes();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_EQ(stopped.load(), 3);
    EXPECT_TRUE(qv::wait_for_chimes(0ms));
}

TEST(StartChime, ManyShortChimesAllFinish)
{
    auto output = std::make_shared<qv::test::RecordingAudioOutput>();
    qv::ScopedAudioOutput scoped(output);
    for (int i = 0; i < 40; ++i)
        qv::start_chime({"soft_click", "standard", 80, 110, "combined"});
    ASSERT_TRUE(qv::wait_for_chimes(10s));
    // Combined mode plays a buzzer and a WAV sound per chime: 40 × 2 = 80.
    EXPECT_EQ(output->played().size(), 80u);
}

TEST(StartChime, UsesTheOutputInstalledWhenItStarted)
{
    auto first = std::make_shared<qv::test::RecordingAudioOutput>();
    {
        qv::ScopedAudioOutput scoped(first);
        // The scope ends right after this call, possibly before the thread plays anything, so the
        // chime has to hold on to the output that was installed at its start.
        qv::start_chime({"ping_high", "standard", 80, 110, "host"});
    }
    ASSERT_TRUE(qv::wait_for_chimes(5s));
    EXPECT_EQ(first->attempts(), (Attempts{"wav:ping_high"}));
}

} // namespace
