/*
 * Checks the arithmetic behind the chimes in three stages: a named sound with pitch, volume and
 * duration becomes a plan of tones, the plan is rendered to 16-bit samples at 44100 Hz, and the
 * samples are wrapped in WAV bytes. Plans are compared with tables of literal values, and rendered
 * samples with formulas computed in the test. There are two renderings, a chime with an octave mix
 * and fades and a plain sine for the buzzer, which also raises tones that are too low or too
 * short. The tests share no state.
 */
#include "audio/chime_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using qv::Tone;
using Tones = std::vector<Tone>;

// With a base of 100 ms a scaled length reads as a percentage of the base, so 130 means 1.3 ×
// base. Pauses and soft_click have fixed lengths, which this table cannot show and the next test
// does.
TEST(ChimePlan, EverySoundTypeHasItsToneSequence)
{
    // Base duration 100 ms, "standard" pitch: the table itself.
    const struct {
        const char* sound_type;
        Tones tones;
    } cases[] = {
        {"chime_rising", {{1046, 100}, {1568, 130}}},
        {"ping_high", {{1800, 150}}},
        {"double_beep", {{1400, 70}, {0, 35}, {1750, 90}}},
        {"soft_click", {{2400, 40}}},
        {"chime_descending", {{1568, 80}, {1318, 80}, {1046, 140}}},
        {"deep_tone", {{880, 200}}},
        {"triple_beep", {{1318, 60}, {0, 25}, {1568, 60}, {0, 25}, {1975, 80}}},
        {"no_such_sound", {{1046, 100}, {1568, 120}}},
        {"windows_ding", {{1046, 100}, {1568, 120}}}, // when the message beep failed
        {"", {{1046, 100}, {1568, 120}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sound_type);
        const qv::ChimePlan plan = qv::plan_chime(c.sound_type, "standard", 80, 100);
        EXPECT_EQ(plan.sound_type, c.sound_type);
        EXPECT_EQ(plan.tones, c.tones);
    }
}

// The duration is clamped to 40 to 500 ms before scaling, and the scaled length is not clamped
// again: deep_tone at 1000 ms uses 500 × 2 = 1000 ms. Fractions are dropped, not rounded, so 1975
// × 1.5 = 2962.5 Hz gives 2962.
TEST(ChimePlan, PitchAndDurationAreScaledThenTruncated)
{
    const struct {
        const char* sound_type;
        const char* preset;
        int duration_ms;
        Tones tones;
    } cases[] = {
        {"chime_rising", "crisp", 120, {{1569, 120}, {2352, 156}}},
        {"chime_rising", "low", 110, {{836, 110}, {1254, 143}}},            // 836.8 Hz, 1254.4 Hz
        {"chime_rising", "high", 100, {{1307, 100}, {1960, 130}}},          // 1307.5 Hz
        {"double_beep", "standard", 45, {{1400, 31}, {0, 35}, {1750, 40}}}, // 31.5 ms, 40.5 ms; pause fixed
        {"triple_beep", "crisp", 500, {{1977, 300}, {0, 25}, {2352, 300}, {0, 25}, {2962, 400}}},
        {"soft_click", "low", 500, {{1920, 40}}},
        {"soft_click", "standard", 1000, {{2400, 40}}}, // 40 ms whatever the duration
        {"deep_tone", "standard", 1000, {{880, 1000}}}, // 1000 ms plays as 500 ms base
        {"ping_high", "standard", 5, {{1800, 60}}},     // 5 ms plays as 40 ms base
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sound_type) + " " + c.preset + " " + std::to_string(c.duration_ms));
        EXPECT_EQ(qv::plan_chime(c.sound_type, c.preset, 100, c.duration_ms).tones, c.tones);
    }
}

// Unknown and empty names fall back to 1.0, and so does " crisp", because this function does not
// trim spaces.
TEST(ChimePlan, PresetsIgnoreLetterCase)
{
    const struct {
        const char* preset;
        double multiplier;
    } cases[] = {
        {"low", 0.8},   {"LOW", 0.8},   {"standard", 1.0}, {"High", 1.25},  {"high", 1.25},
        {"crisp", 1.5}, {"CRISP", 1.5}, {"", 1.0},         {"shrill", 1.0}, {" crisp", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        EXPECT_DOUBLE_EQ(qv::pitch_multiplier(c.preset), c.multiplier);
    }
}

TEST(ChimePlan, VolumeAndDurationAreClamped)
{
    const struct {
        int volume;
        double factor;
    } volumes[] = {{0, 0.05}, {-30, 0.05}, {4, 0.05}, {5, 0.05}, {6, 0.06}, {80, 0.8}, {100, 1.0}, {250, 1.0}};
    for (const auto& c : volumes) {
        SCOPED_TRACE(c.volume);
        EXPECT_DOUBLE_EQ(qv::plan_chime("chime_rising", "standard", c.volume, 110).volume_factor, c.factor);
    }
    const struct {
        int requested;
        int base;
    } durations[] = {{-1, 40}, {0, 40}, {39, 40}, {40, 40}, {110, 110}, {500, 500}, {1000, 500}};
    for (const auto& c : durations) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(qv::plan_chime("chime_rising", "standard", 80, c.requested).base_duration_ms, c.base);
    }
}

// ---- samples ----------------------------------------------------------------

// The chime sample formula written out independently of the implementation.
std::int16_t expected_chime_sample(double frequency, std::size_t i, std::size_t n, double volume)
{
    const double pi = std::numbers::pi;
    const double t = static_cast<double>(i) / 44100;
    // The two weights add up to 1, so the mix stays within -1 to 1 before volume is applied.
    double value = 0.85 * std::sin(2 * pi * frequency * t) + 0.15 * std::sin(4 * pi * frequency * t);
    // The fade length is a quarter of the tone, capped at 529: 4410 samples give min(1102, 529) =
    // 529, and 1764 give 441. Below 4 samples k is 0 and neither branch is taken, so there is no
    // division by zero.
    const std::size_t k = std::min<std::size_t>(n / 4, 529);
    if (i < k)
        value *= static_cast<double>(i) / static_cast<double>(k);
    else if (i > n - k)
        value *= static_cast<double>(n - i) / static_cast<double>(k);
    const auto truncated = static_cast<long long>(value * 32767 * volume);
    return static_cast<std::int16_t>(std::clamp<long long>(truncated, -32767, 32767));
}

qv::ChimePlan single_tone(int frequency, int duration_ms, double volume)
{
    // Bypasses plan_chime, so frequency, length and volume reach the renderer without preset
    // scaling or clamping.
    qv::ChimePlan plan;
    plan.volume_factor = volume;
    plan.tones = {{frequency, duration_ms}};
    return plan;
}

TEST(ChimeSamples, ToneFollowsTheOctaveMixWithLinearFades)
{
    const auto samples = qv::render_chime_samples(single_tone(1000, 100, 0.5));
    const std::size_t n = 4410; // 44100 × 100 / 1000
    ASSERT_EQ(samples.size(), n);
    EXPECT_EQ(samples.front(), 0); // the fade-in starts from silence
    // Fade length is capped at 529 samples; check inside both fades, at their
    // edges and in the plateau, plus the last sample (scaled by 1/529).
    for (const std::size_t i : {std::size_t{1}, std::size_t{100}, std::size_t{528}, std::size_t{529}, std::size_t{2000},
                                std::size_t{2205}, n - 529, n - 528, n - 100, n - 1}) {
        SCOPED_TRACE(i);
        // Sample n - 529 = 3881 is the last one at full level; 3882 is the first in the fade-out,
        // scaled by 528/529.
        EXPECT_EQ(samples[i], expected_chime_sample(1000, i, n, 0.5));
    }
    EXPECT_LE(std::abs(samples.back()), 32767 / 529 + 1); // nearly silent again
    const auto loudest =
        *std::max_element(samples.begin(), samples.end(), [](auto a, auto b) { return std::abs(a) < std::abs(b); });
    EXPECT_LE(std::abs(loudest), 32767 / 2);
}

TEST(ChimeSamples, ShortToneFadesOverAQuarterOfItsLength)
{
    // 40 ms = 1764 samples: the fade is 441 samples, below the 529 cap.
    const auto samples = qv::render_chime_samples(single_tone(2400, 40, 1.0));
    ASSERT_EQ(samples.size(), 1764u);
    // Both sides of each fade edge are covered: 440 is the last fade-in sample, 441 the first at
    // full level, 1323 = 1764 - 441 the last at full level and 1324 the first of the fade-out.
    for (const std::size_t i : {std::size_t{0}, std::size_t{220}, std::size_t{440}, std::size_t{441}, std::size_t{1323},
                                std::size_t{1324}, std::size_t{1763}}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(samples[i], expected_chime_sample(2400, i, 1764, 1.0));
    }
}

TEST(ChimeSamples, SequencesConcatenateTonesAndSilentPauses)
{
    const qv::ChimePlan plan = qv::plan_chime("double_beep", "standard", 100, 100); // 70 ms, pause 35 ms, 90 ms
    const auto samples = qv::render_chime_samples(plan);
    // Each tone's sample count is truncated by itself: 44100 × 35 / 1000 = 1543.5 gives 1543.
    const std::size_t first = 3087, pause = 1543, second = 3969;
    ASSERT_EQ(samples.size(), first + pause + second);
    EXPECT_TRUE(std::all_of(samples.begin() + first, samples.begin() + first + pause, [](auto s) { return s == 0; }));
    EXPECT_EQ(samples[first + pause], 0); // the second tone fades in from silence
    // Phase and fade restart with each tone, so index 1000 is counted from the start of the second
    // tone; it lies past its 529-sample fade-in.
    EXPECT_EQ(samples[first + pause + 1000], expected_chime_sample(1750, 1000, second, 1.0));
}

TEST(ChimeSamples, FullVolumeStaysWithinTheSampleRange)
{
    const auto samples = qv::render_chime_samples(qv::plan_chime("triple_beep", "low", 100, 500));
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_GE(*low, -32767);
    EXPECT_LE(*high, 32767);
    EXPECT_GT(*high, 25000); // and actually uses most of it
}

// The limits are 37 to 32767 Hz and at least 20 ms, with values at and just below the lower ones.
// Frequency 0 marks a pause and must not be raised to 37 Hz, or silence would become a tone.
TEST(BuzzerTone, FrequencyAndLengthAreClampedButPausesKept)
{
    const struct {
        Tone requested;
        Tone played;
    } cases[] = {
        {{1000, 100}, {1000, 100}}, {{10, 5}, {37, 20}},  {{36, 19}, {37, 20}},
        {{40000, 30}, {32767, 30}}, {{37, 20}, {37, 20}}, {{0, 5}, {0, 5}}, // pause keeps its length
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested.frequency_hz);
        EXPECT_EQ(qv::buzzer_tone(c.requested), c.played);
    }
}

TEST(BuzzerSamples, PlainSineToneOfTheClampedLength)
{
    qv::ChimePlan plan = single_tone(10, 5, 0.5); // plays as 37 Hz for 20 ms
    plan.tones.push_back({0, 10});
    const auto samples = qv::render_buzzer_samples(plan);
    ASSERT_EQ(samples.size(), 882u + 441u);
    const double pi = std::numbers::pi;
    for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{300}, std::size_t{881}}) {
        SCOPED_TRACE(i);
        const double t = static_cast<double>(i) / 44100;
        // No octave and no fade here: the last tone sample, 881, falls near the negative peak of
        // the sine, where a fade-out would have brought it close to zero.
        EXPECT_EQ(samples[i], static_cast<std::int16_t>(std::sin(2 * pi * 37 * t) * 32767 * 0.5));
    }
    EXPECT_TRUE(std::all_of(samples.begin() + 882, samples.end(), [](auto s) { return s == 0; }));
}

// ---- WAV --------------------------------------------------------------------

std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // The top byte is widened to unsigned before the shift, because as a promoted int a value of
    // 0x80 or more would reach the sign bit. The caller must make sure that four bytes exist at
    // this offset.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::string tag_at(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4);
}

TEST(WavBytes, HeaderDescribesMono16BitPcmAt44100Hz)
{
    const std::vector<std::int16_t> samples{0, 1, -1, 32767, -32767, 0x1234};
    const auto wav = qv::wav_bytes(samples);
    // Must hold before the reads below, which index the header without bounds checks.
    ASSERT_EQ(wav.size(), 44u + 12u);
    EXPECT_EQ(tag_at(wav, 0), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 56 - 8 = 48.
    EXPECT_EQ(u32_at(wav, 4), 36u + 12u);
    EXPECT_EQ(tag_at(wav, 8), "WAVE");
    EXPECT_EQ(tag_at(wav, 12), "fmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);    // format block size
    EXPECT_EQ(u16_at(wav, 20), 1);      // PCM
    EXPECT_EQ(u16_at(wav, 22), 1);      // mono
    EXPECT_EQ(u32_at(wav, 24), 44100u); // samples per second
    EXPECT_EQ(u32_at(wav, 28), 88200u); // bytes per second
    EXPECT_EQ(u16_at(wav, 32), 2);      // block align
    EXPECT_EQ(u16_at(wav, 34), 16);     // bits per sample
    EXPECT_EQ(tag_at(wav, 36), "data");
    EXPECT_EQ(u32_at(wav, 40), 12u);
    // Little-endian signed samples.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<std::int16_t>(u16_at(wav, 44 + 2 * i)), samples[i]);
    }
    // 0x1234 has two different bytes, so a swapped byte order would show.
    EXPECT_EQ(wav[44 + 2 * 5], 0x34);
    EXPECT_EQ(wav[44 + 2 * 5 + 1], 0x12);
}

TEST(WavBytes, ChimeLengthMatchesItsToneDurations)
{
    const qv::ChimePlan plan = qv::plan_chime("chime_rising", "crisp", 100, 120); // 120 ms + 156 ms
    const auto wav = qv::wav_bytes(qv::render_chime_samples(plan));
    // 44100 × 156 / 1000 = 6879.6 is cut to 6879, so the file has 44 + 2 × 12171 = 24386 bytes.
    const std::size_t sample_count = 5292 + 6879;
    EXPECT_EQ(wav.size(), 44 + 2 * sample_count);
    EXPECT_EQ(u32_at(wav, 40), 2 * sample_count);
}

} // namespace
