/*
 * Drives the check-in, check-out and feedback calls with made-up settings and a hand-moved clock,
 * and checks which sounds reach a recording output. Settings are looked up by key with a default,
 * turned into a chime that plays on a background thread, and logged by the output, so the
 * fixture's accessors wait for the threads before reading. The debounce state lives for the whole
 * process and is kept per kind of chime, which is why tests that repeat a kind advance the clock
 * between calls.
 */
#include "audio/chime.h"
#include "audio/chime_player.h"
#include "utils/clock.h"
#include "utils/settings_source.h"

#include "recording_audio_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using Attempts = std::vector<std::string>;

class FakeSettings final : public qv::SettingsSource {
public:
    std::map<std::string, std::string> values;
    bool broken = false;

    std::string get_setting(const std::string& key, const std::string& default_value) override
    {
        if (broken)
            throw std::runtime_error("database is locked");
        const auto found = values.find(key);
        return found == values.end() ? default_value : found->second;
    }
};

// The debounce stamps are process-wide, so every test starts an hour after
// the previous one: no stamp of an earlier test is within 0.8 s.
QDateTime fresh_start_time()
{
    // The counter survives from one fixture to the next: the first test starts at 01:00, the
    // second at 02:00. The gap holds because the longest clock advance within a test is 8 × 10 s =
    // 80 s.
    static int test_number = 0;
    return QDateTime(QDate(2026, 3, 4), QTime(0, 0)).addSecs(3600LL * ++test_number);
}

class ConfiguredChimes : public testing::Test {
protected:
    // Declaration order matters here: clock and output must be constructed before the scoped
    // objects that take them, and are destroyed after them.
    std::shared_ptr<qv::ManualClock> clock = std::make_shared<qv::ManualClock>(fresh_start_time());
    qv::ScopedClock scoped_clock{clock};
    std::shared_ptr<qv::test::RecordingAudioOutput> output = std::make_shared<qv::test::RecordingAudioOutput>();
    qv::ScopedAudioOutput scoped_output{output};
    FakeSettings settings;

    std::vector<qv::test::PlayedSound> played()
    {
        // A non-fatal check is needed because ASSERT macros return without a value and so cannot
        // be used in a function that returns one.
        EXPECT_TRUE(qv::wait_for_chimes(5s));
        return output->played();
    }
    Attempts attempts()
    {
        EXPECT_TRUE(qv::wait_for_chimes(5s));
        return output->attempts();
    }
};

TEST_F(ConfiguredChimes, SameKindWithinDebounceWindowPlaysOnce)
{
    qv::play_checkin_beep(&settings);
    // One millisecond short of the window, so the second call is dropped and just the two sounds
    // of the first combined chime are logged.
    clock->advance_ms(799);
    qv::play_checkin_beep(&settings);
    EXPECT_EQ(attempts(), (Attempts{"buzzer:chime_rising", "wav:chime_rising"}));

    clock->advance_ms(1); // 0.8 s after the first start
    qv::play_checkin_beep(&settings);
    EXPECT_EQ(attempts().size(), 4u);
}

TEST_F(ConfiguredChimes, DebounceWindowCountsFromTheLastChimeThatStarted)
{
    qv::play_checkout_beep(&settings); // plays
    clock->advance_ms(500);
    qv::play_checkout_beep(&settings); // suppressed, does not move the window
    // Had the suppressed call restarted the window, just 300 ms would have passed at the third
    // call and the count would stay at 2.
    clock->advance_ms(300);
    qv::play_checkout_beep(&settings); // 0.8 s after the first: plays
    EXPECT_EQ(attempts().size(), 4u);
}

TEST_F(ConfiguredChimes, ClockInAndClockOutAtTheSameInstantBothPlay)
{
    settings.values["beep_output_mode"] = "host";
    qv::play_checkin_beep(&settings);
    qv::play_checkout_beep(&settings);
    auto got = attempts();
    // The two chimes play on separate threads, so their log order is not fixed; sorting makes the
    // comparison independent of it.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Attempts{"wav:chime_descending", "wav:chime_rising"}));
}

TEST_F(ConfiguredChimes, ClockSetBackDoesNotSilenceChimes)
{
    settings.values["beep_output_mode"] = "host";
    qv::play_checkin_beep(&settings);
    // The elapsed time is now -120 s, which is also below 0.8 s; treating it as inside the window
    // would mute chimes until the clock caught up.
    clock->advance_seconds(-120);
    qv::play_checkin_beep(&settings);
    EXPECT_EQ(attempts().size(), 2u);
}

TEST_F(ConfiguredChimes, OnlyTrueInAnyLetterCaseEnablesChimes)
{
    const struct {
        const char* value;
        bool plays;
    } cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"false", false},
                 {"1", false},   {"yes", false}, {"", false},    {" true", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        settings.values["beep_enabled"] = c.value;
        const auto before = attempts().size();
        // Ten seconds clears the debounce window, so the setting alone decides whether this call
        // plays.
        clock->advance_seconds(10);
        qv::play_checkin_beep(&settings);
        EXPECT_EQ(attempts().size() > before, c.plays);
    }
}

TEST_F(ConfiguredChimes, MissingKeysUseTheChimeDefaults)
{
    qv::play_checkin_beep(&settings);
    ASSERT_TRUE(qv::wait_for_chimes(5s)); // keep the two threads' sounds in order
    qv::play_checkout_beep(&settings);
    const auto sounds = played();
    ASSERT_EQ(sounds.size(), 4u); // "combined": buzzer then WAV, for each kind
    for (const auto& sound : sounds) {
        SCOPED_TRACE(sound.plan.sound_type);
        EXPECT_DOUBLE_EQ(sound.plan.pitch_multiplier, 1.5); // "crisp"
        EXPECT_DOUBLE_EQ(sound.plan.volume_factor, 1.0);    // "100"
        EXPECT_EQ(sound.plan.base_duration_ms, 120);
    }
    EXPECT_EQ(attempts(),
              (Attempts{"buzzer:chime_rising", "wav:chime_rising", "buzzer:chime_descending", "wav:chime_descending"}));
}

TEST_F(ConfiguredChimes, ConfiguredValuesReachThePlayer)
{
    // Preset names ignore case and the volume may carry surrounding spaces, so "Low" gives 0.8 and
    // " 50 " gives 0.5. The check-out sound must not appear in a check-in chime.
    settings.values = {{"beep_enabled", "true"},
                       {"checkin_sound_type", "double_beep"},
                       {"beep_pitch_preset", "Low"},
                       {"beep_volume", " 50 "},
                       {"beep_duration_ms", "200"},
                       {"beep_output_mode", "buzzer"},
                       {"checkout_sound_type", "soft_click"}};
    qv::play_checkin_beep(&settings);
    const auto sounds = played();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].kind, qv::AudioKind::Buzzer);
    EXPECT_EQ(sounds[0].plan.sound_type, "double_beep");
    EXPECT_DOUBLE_EQ(sounds[0].plan.pitch_multiplier, 0.8);
    EXPECT_DOUBLE_EQ(sounds[0].plan.volume_factor, 0.5);
    EXPECT_EQ(sounds[0].plan.base_duration_ms, 200);
}

TEST_F(ConfiguredChimes, UnreadableSettingsPlayTheKindsDefaultChime)
{
    const struct {
        const char* name;
        const char* key;
        const char* value;
        bool broken;
    } cases[] = {
        {"non-numeric volume", "beep_volume", "loud", false},
        {"fractional volume", "beep_volume", "80.5", false},
        {"non-numeric duration", "beep_duration_ms", "120ms", false},
        {"out-of-range duration", "beep_duration_ms", "99999999999", false},
        {"settings store failing", "beep_volume", "80", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSettings configured;
        // These readable values must be discarded too: one bad value, or a throwing source,
        // replaces the whole configuration, so low, host and deep_tone give way to crisp, combined
        // and chime_descending.
        configured.values = {{"checkin_sound_type", "ping_high"},
                             {"checkout_sound_type", "deep_tone"},
                             {"beep_pitch_preset", "low"},
                             {"beep_output_mode", "host"},
                             {c.key, c.value}};
        configured.broken = c.broken;
        const auto before = played().size();
        clock->advance_seconds(10);
        qv::play_checkout_beep(&configured);
        const auto sounds = played();
        ASSERT_EQ(sounds.size(), before + 2);
        for (std::size_t i = before; i < sounds.size(); ++i) {
            EXPECT_EQ(sounds[i].plan.sound_type, "chime_descending");
            EXPECT_DOUBLE_EQ(sounds[i].plan.pitch_multiplier, 1.5);
            EXPECT_DOUBLE_EQ(sounds[i].plan.volume_factor, 1.0);
            EXPECT_EQ(sounds[i].plan.base_duration_ms, 120);
        }
        EXPECT_EQ(sounds[before].kind, qv::AudioKind::Buzzer); // "combined"
        EXPECT_EQ(sounds[before + 1].kind, qv::AudioKind::Wav);
    }
}

TEST_F(ConfiguredChimes, WithoutAnExplicitSourceTheProcessWideOneIsRead)
{
    settings.values["checkin_sound_type"] = "triple_beep";
    settings.values["beep_output_mode"] = "host";
    qv::set_default_settings_source(&settings);
    qv::play_checkin_beep();
    // Cleared because the pointer is process-wide and must not outlive the fixture's settings. The
    // chime already started still plays the configured sound.
    qv::set_default_settings_source(nullptr);
    EXPECT_EQ(attempts(), (Attempts{"wav:triple_beep"}));
}

TEST_F(ConfiguredChimes, PlayAudioFeedbackUsesItsDefaults)
{
    // These defaults differ from those of the configured chimes: one WAV sound at 0.8 volume,
    // pitch 1.0 and 110 ms, against buzzer plus WAV at full volume, 1.5 and 120 ms.
    qv::play_audio_feedback();
    const auto sounds = played();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].kind, qv::AudioKind::Wav); // "host"
    EXPECT_EQ(sounds[0].plan.sound_type, "chime_rising");
    EXPECT_DOUBLE_EQ(sounds[0].plan.pitch_multiplier, 1.0);
    EXPECT_DOUBLE_EQ(sounds[0].plan.volume_factor, 0.8);
    EXPECT_EQ(sounds[0].plan.base_duration_ms, 110);
}

} // namespace
