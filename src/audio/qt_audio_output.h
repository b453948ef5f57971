#pragma once
// Chimes through Qt Multimedia: the rendered WAV is pulled by a QAudioSink on
// the default output device while the calling background thread runs its own
// event loop until the sink goes idle, a time-out, or a stop request.

#include "audio/audio_output.h"

namespace qv {

class QtAudioOutput final : public AudioOutput {
public:
    bool available() override;
    bool play(const ChimePlan& plan, AudioKind kind, std::stop_token stop) override;
    // The terminal bell, only when standard output is a terminal.
    void ring_bell() override;
};

} // namespace qv
