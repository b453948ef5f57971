#pragma once
// An AudioOutput that plays nothing and remembers what it was asked to play,
// failing the kinds or sound types a test names.

#include "audio/audio_output.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qv::test {

struct PlayedSound {
    ChimePlan plan;
    AudioKind kind;
};

inline std::string kind_name(AudioKind kind)
{
    switch (kind) {
    case AudioKind::Wav: return "wav";
    case AudioKind::Buzzer: return "buzzer";
    case AudioKind::SystemBeep: return "beep";
    }
    return "?";
}

class RecordingAudioOutput final : public AudioOutput {
public:
    // Decides whether an attempt succeeds; every attempt succeeds by default.
    std::function<bool(const ChimePlan&, AudioKind)> succeeds = [](const ChimePlan&, AudioKind) { return true; };
    bool device_present = true;

    bool available() override { return device_present; }

    bool play(const ChimePlan& plan, AudioKind kind, std::stop_token stop) override
    {
        {
            std::lock_guard lock(mutex_);
            played_.push_back({plan, kind});
        }
        return !stop.stop_requested() && succeeds(plan, kind);
    }

    void ring_bell() override
    {
        std::lock_guard lock(mutex_);
        ++bells_;
    }

    std::vector<PlayedSound> played() const
    {
        std::lock_guard lock(mutex_);
        return played_;
    }

    // "kind:sound_type" per attempt, in order.
    std::vector<std::string> attempts() const
    {
        std::vector<std::string> out;
        for (const auto& sound : played())
            out.push_back(kind_name(sound.kind) + ":" + sound.plan.sound_type);
        return out;
    }

    int bells() const
    {
        std::lock_guard lock(mutex_);
        return bells_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<PlayedSound> played_;
    int bells_ = 0;
};

} // namespace qv::test
