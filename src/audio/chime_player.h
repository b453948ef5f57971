#pragma once
// The chime player: turns a chime request into sounds on an AudioOutput with
// the fallbacks of each output mode, on short-lived background threads that
// the player owns. Threads still running when the Qt application object is
// destroyed (or at process exit) are asked to stop and joined.

#include "audio/audio_output.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace qv {

struct ChimeRequest {
    std::string sound_type = "chime_rising";
    std::string pitch_preset = "standard";
    int volume = 80;
    int duration_ms = 110;
    std::string output_mode = "host"; // "host", "buzzer" or "combined"; anything else plays as "host"
};

enum class ChimeResult {
    Played,   // everything the output mode asks for played to its end
    Fallback, // a fallback sound (or only the first half of "combined") played
    Silent,   // nothing could be played; the bell was rung (a terminal only)
    Stopped,  // stop was requested (application exit)
};

// Plays one chime on the calling thread, with every fallback. Never throws.
//  - "windows_ding" / "windows_asterisk": the message beep; when it fails the
//    chime goes on as an unknown sound type.
//  - "buzzer": tone generator; "host": WAV, else the tone generator;
//    "combined": tone generator then WAV (a failing WAV is left at that).
//  - When the requested sounds fail: a 1200 Hz tone, the OK beep, the bell.
ChimeResult run_chime(const ChimeRequest& request, AudioOutput& output, std::stop_token stop = {});

// Starts run_chime on an owned background thread with the current output and
// returns at once. on_finished, if given, runs on that thread at the end.
void start_chime(const ChimeRequest& request, std::function<void(ChimeResult)> on_finished = {});

// Waits until no chime is playing, at most `timeout`; true when none is left.
bool wait_for_chimes(std::chrono::milliseconds timeout);

// Asks every playing chime to stop and joins its thread.
void stop_chimes();

// The process-wide output; the Qt Multimedia output unless replaced.
std::shared_ptr<AudioOutput> audio_output();
void set_audio_output(std::shared_ptr<AudioOutput> output); // nullptr restores the Qt output

// Installs an output for the life of the object (tests).
class ScopedAudioOutput {
public:
    explicit ScopedAudioOutput(std::shared_ptr<AudioOutput> output);
    ~ScopedAudioOutput();
    ScopedAudioOutput(const ScopedAudioOutput&) = delete;
    ScopedAudioOutput& operator=(const ScopedAudioOutput&) = delete;

private:
    std::shared_ptr<AudioOutput> previous_;
};

} // namespace qv
