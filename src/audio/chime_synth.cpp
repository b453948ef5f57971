/*
 * Computes chimes as plain data, without touching a sound device. plan_chime turns names and
 * settings into clamped numbers and a list of tones; the two render functions turn such a plan
 * into 16-bit samples, one with an octave and fades, the other as bare sine tones; wav_bytes wraps
 * samples in a WAV header. A frequency of 0 marks a pause throughout. The functions share no
 * changeable state, so they can run on several threads at once.
 */
#include "audio/chime_synth.h"

#include "utils/text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv {

namespace {

// A step of a sound type's table: a frequency before the pitch multiplier and
// a duration that is either a factor of the base duration or fixed.
struct Step {
    int frequency_hz;
    double duration_factor;
    // Above 0 it replaces the factor, so the step keeps its length whatever base duration is set.
    int fixed_ms;
};

constexpr Step tone(int frequency_hz, double factor) { return {frequency_hz, factor, 0}; }
constexpr Step fixed(int frequency_hz, int ms) { return {frequency_hz, 0.0, ms}; }

std::vector<Step> steps_of(const std::string& sound_type)
{
    if (sound_type == "chime_rising")
        return {tone(1046, 1.0), tone(1568, 1.3)};
    if (sound_type == "ping_high")
        return {tone(1800, 1.5)};
    if (sound_type == "double_beep")
        return {tone(1400, 0.7), fixed(0, 35), tone(1750, 0.9)};
    if (sound_type == "soft_click")
        return {fixed(2400, 40)};
    if (sound_type == "chime_descending")
        return {tone(1568, 0.8), tone(1318, 0.8), tone(1046, 1.4)};
    if (sound_type == "deep_tone")
        return {tone(880, 2.0)};
    if (sound_type == "triple_beep")
        return {tone(1318, 0.6), fixed(0, 25), tone(1568, 0.6), fixed(0, 25), tone(1975, 0.8)};
    // An unknown name gets the notes of "chime_rising" with a slightly shorter second one.
    return {tone(1046, 1.0), tone(1568, 1.2)};
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    // WAV numbers are little-endian, so the low byte goes first: 0x1234 is written as 34 12.
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

// The array type accepts only literals of four characters plus the closing null, so a tag of the
// wrong length does not compile; the null is not written.
void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

std::int16_t to_sample(double scaled)
{
    // Widened first, so that an oversized value is clamped instead of wrapping round to the
    // opposite sign: 40000.7 becomes 32767.
    const long long truncated = static_cast<long long>(scaled);
    return static_cast<std::int16_t>(std::clamp<long long>(truncated, -32767, 32767));
}

void append_silence(std::vector<std::int16_t>& out, int duration_ms)
{
    out.insert(out.end(), samples_for_ms(duration_ms), 0);
}

} // namespace

double pitch_multiplier(const std::string& preset)
{
    const std::string lower = lower_case(preset);
    if (lower == "low")
        return 0.8;
    if (lower == "high")
        return 1.25;
    if (lower == "crisp")
        return 1.5;
    return 1.0;
}

// Even 0 percent leaves a factor of 0.05, so volume alone cannot mute a chime; 150 percent gives
// 1.0.
double volume_factor(int volume_percent) { return std::clamp(volume_percent / 100.0, 0.05, 1.0); }

int clamp_base_duration_ms(int duration_ms) { return std::clamp(duration_ms, 40, 500); }

std::vector<Tone> tone_sequence(const std::string& sound_type, double pitch, int base_duration_ms)
{
    std::vector<Tone> tones;
    for (const Step& step : steps_of(sound_type)) {
        // Fractions are cut off: 1046 Hz at 1.25 is 1307.5 and becomes 1307. A pause stays 0 under
        // any pitch.
        const int frequency = static_cast<int>(step.frequency_hz * pitch);
        // A "ping_high" with a base of 75 ms lasts 112 ms, from 1.5 * 75 = 112.5; "soft_click"
        // stays at 40 ms.
        const int duration =
            step.fixed_ms > 0 ? step.fixed_ms : static_cast<int>(step.duration_factor * base_duration_ms);
        tones.push_back({frequency, duration});
    }
    return tones;
}

ChimePlan plan_chime(const std::string& sound_type, const std::string& pitch_preset, int volume_percent,
                     int duration_ms)
{
    ChimePlan plan;
    plan.sound_type = sound_type;
    plan.pitch_multiplier = pitch_multiplier(pitch_preset);
    plan.volume_factor = volume_factor(volume_percent);
    plan.base_duration_ms = clamp_base_duration_ms(duration_ms);
    // Must follow the lines above, since it uses the resolved pitch and the clamped duration
    // instead of the raw arguments.
    plan.tones = tone_sequence(sound_type, plan.pitch_multiplier, plan.base_duration_ms);
    return plan;
}

ChimePlan system_beep_plan(SystemBeep beep)
{
    ChimePlan plan;
    // Fixed, as are the tones: the configured volume, pitch and length do not affect a system
    // beep.
    plan.volume_factor = 0.6;
    if (beep == SystemBeep::Ok) {
        plan.sound_type = "windows_ding";
        plan.base_duration_ms = 150;
        plan.tones = {{988, 150}};
    } else {
        plan.sound_type = "windows_asterisk";
        plan.base_duration_ms = 160;
        plan.tones = {{1319, 90}, {988, 160}};
    }
    return plan;
}

ChimePlan fallback_tone_plan()
{
    ChimePlan plan;
    plan.sound_type = "fallback_tone";
    plan.base_duration_ms = 180;
    plan.tones = {{1200, 180}};
    return plan;
}

std::size_t samples_for_ms(int duration_ms)
{
    // A negative length would turn into a huge count in the cast, so it yields no samples.
    // Multiplying before dividing leaves the rounding to the last step.
    return duration_ms <= 0 ? 0 : static_cast<std::size_t>(duration_ms) * kChimeSampleRate / 1000;
}

std::vector<std::int16_t> render_chime_samples(const ChimePlan& plan)
{
    constexpr double pi = std::numbers::pi;
    std::vector<std::int16_t> out;
    for (const Tone& step : plan.tones) {
        // A pause is silence of the same length (whole samples, so the next tone stays aligned).
        if (step.frequency_hz == 0) {
            append_silence(out, step.duration_ms);
            continue;
        }
        const std::size_t n = samples_for_ms(step.duration_ms);
        // The fades keep a tone from clicking at its edges. Each takes a quarter of the tone, at
        // most 529 samples; below 4 samples it is 0, and the check in the loop then avoids
        // dividing by it.
        const std::size_t fade = std::min<std::size_t>(n / 4, 529);
        const double f = step.frequency_hz;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / kChimeSampleRate;
            // The tone plus its octave at twice the frequency. The weights add up to 1, so the sum
            // cannot exceed full scale.
            double value = 0.85 * std::sin(2 * pi * f * t) + 0.15 * std::sin(4 * pi * f * t);
            if (fade > 0) {
                // With n = 400 the fade is 100: sample 0 is silent, 100 to 300 play in full, 301
                // has a factor of 0.99 and 399 one of 0.01.
                if (i < fade)
                    value *= static_cast<double>(i) / static_cast<double>(fade);
                else if (i > n - fade)
                    value *= static_cast<double>(n - i) / static_cast<double>(fade);
            }
            out.push_back(to_sample(value * 32767 * plan.volume_factor));
        }
    }
    return out;
}

Tone buzzer_tone(const Tone& tone)
{
    // Pauses pass unchanged, as the clamp below would turn them into an audible 37 Hz tone.
    if (tone.frequency_hz == 0)
        return tone;
    return {std::clamp(tone.frequency_hz, 37, 32767), std::max(tone.duration_ms, 20)};
}

std::vector<std::int16_t> render_buzzer_samples(const ChimePlan& plan)
{
    constexpr double pi = std::numbers::pi;
    std::vector<std::int16_t> out;
    for (const Tone& requested : plan.tones) {
        const Tone step = buzzer_tone(requested);
        if (step.frequency_hz == 0) {
            append_silence(out, step.duration_ms);
            continue;
        }
        const std::size_t n = samples_for_ms(step.duration_ms);
        const double f = step.frequency_hz;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / kChimeSampleRate;
            // No octave and no fade, which is what sets this sound apart from the WAV rendering.
            out.push_back(to_sample(std::sin(2 * pi * f * t) * 32767 * plan.volume_factor));
        }
    }
    return out;
}

std::vector<std::uint8_t> wav_bytes(const std::vector<std::int16_t>& samples)
{
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(kWavHeaderBytes + data_bytes);
    put_tag(out, "RIFF");
    // The size leaves out the tag and the size field themselves, hence 36 rather than 44 header
    // bytes: 1000 samples give 2000 data bytes and 2036 here.
    put_u32(out, 36 + data_bytes);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);                   // size of the format block
    put_u16(out, 1);                    // PCM
    put_u16(out, 1);                    // mono
    put_u32(out, kChimeSampleRate);     // samples per second
    put_u32(out, kChimeSampleRate * 2); // bytes per second
    put_u16(out, 2);                    // bytes per sample frame
    put_u16(out, 16);                   // bits per sample
    put_tag(out, "data");
    put_u32(out, data_bytes);
    // The cast keeps the bit pattern of negative samples: -1 is written as FF FF.
    for (std::int16_t sample : samples)
        put_u16(out, static_cast<std::uint16_t>(sample));
    return out;
}

} // namespace qv
