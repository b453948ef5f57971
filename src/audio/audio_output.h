#pragma once
// Where chimes go. The player decides what to play and in which order of
// fallbacks; an AudioOutput only plays one sound to its end. The default is
// the Qt Multimedia output (qt_audio_output.h); tests install a recorder.

#include "audio/chime_synth.h"

#include <stop_token>

namespace qv {

// How a plan is heard: the in-memory WAV (the note with its octave), the
// tone generator (plain sine tones), or the system's message beep.
enum class AudioKind { Wav, Buzzer, SystemBeep };

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // False when nothing can be played at all (no sound device, no Qt
    // application object); the player then goes straight to the bell.
    virtual bool available() = 0;

    // Plays one plan on the calling (background) thread and returns once it
    // has ended. True only when it played to its end; false when it could not
    // be played, timed out, or stop was requested. May be called from several
    // threads at once.
    virtual bool play(const ChimePlan& plan, AudioKind kind, std::stop_token stop) = 0;

    // The last step of every fallback chain.
    virtual void ring_bell() = 0;
};

} // namespace qv
