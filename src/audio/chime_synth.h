#pragma once
// Chime synthesis: pure functions from a sound type, pitch preset, volume and
// duration to the tone plan and to the PCM samples / WAV bytes that play it.
// No device, no threads, no clock: everything here is testable sample by sample.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

inline constexpr int kChimeSampleRate = 44100;
inline constexpr std::size_t kWavHeaderBytes = 44;

// One step of a chime: a tone, or a pause when frequency_hz is 0.
struct Tone {
    int frequency_hz = 0;
    int duration_ms = 0;
    bool operator==(const Tone&) const = default;
};

// One chime after presets, clamps and multipliers.
struct ChimePlan {
    std::string sound_type;
    double pitch_multiplier = 1.0;
    double volume_factor = 1.0; // 0.05 to 1.0
    int base_duration_ms = 110; // 40 to 500
    std::vector<Tone> tones;
};

// "low" 0.8, "standard" 1.0, "high" 1.25, "crisp" 1.5, letter case ignored; others 1.0.
double pitch_multiplier(const std::string& preset);
// volume_percent / 100 clamped to 0.05 to 1.0.
double volume_factor(int volume_percent);
// duration_ms clamped to 40 to 500.
int clamp_base_duration_ms(int duration_ms);

// The tone sequence of a sound type; frequencies scaled by pitch, durations
// from the base duration, both truncated. Unknown types get the default pair.
std::vector<Tone> tone_sequence(const std::string& sound_type, double pitch, int base_duration_ms);

ChimePlan plan_chime(const std::string& sound_type, const std::string& pitch_preset, int volume_percent,
                     int duration_ms);

// The system's message beeps ("windows_ding" is the OK beep). On this
// platform they are short chimes of their own played like any other WAV.
enum class SystemBeep { Ok, Asterisk };
ChimePlan system_beep_plan(SystemBeep beep);

// The last-resort tone when a chime could not be played: 1200 Hz for 180 ms.
ChimePlan fallback_tone_plan();

// Whole samples in a span of milliseconds at 44.1 kHz (truncated).
std::size_t samples_for_ms(int duration_ms);

// The chime as played from memory: each tone is the note plus 15 % of its
// octave, faded in and out over min(n / 4, 529) samples, scaled by the volume,
// truncated and clamped to ±32767; a pause is silence.
std::vector<std::int16_t> render_chime_samples(const ChimePlan& plan);

// A tone generator step: frequency clamped to 37 to 32767 Hz and at least
// 20 ms long; a pause keeps its length.
Tone buzzer_tone(const Tone& tone);
// The tone generator's rendition: plain sine tones at the plan's volume.
std::vector<std::int16_t> render_buzzer_samples(const ChimePlan& plan);

// A complete RIFF/WAVE file: PCM, mono, 16-bit little-endian, 44.1 kHz.
std::vector<std::uint8_t> wav_bytes(const std::vector<std::int16_t>& samples);

} // namespace qv
