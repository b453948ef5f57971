#pragma once
// Clock-in and clock-out chimes. Each play runs on a short-lived background
// thread and returns at once; nothing here ever throws to the caller.

#include <string>

namespace qv {

class SettingsSource;

// Plays one chime (sound type, pitch preset, volume %, base duration ms, output mode).
void play_audio_feedback(const std::string& sound_type = "chime_rising", const std::string& pitch_preset = "standard",
                         int volume = 80, int duration_ms = 110, const std::string& output_mode = "host");

// The configured clock-in / clock-out chime, debounced per kind (0.8 s).
// Without a settings source they read the process-wide one.
void play_checkin_beep(SettingsSource* settings = nullptr);
void play_checkout_beep(SettingsSource* settings = nullptr);

} // namespace qv
