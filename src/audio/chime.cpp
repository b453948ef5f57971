/*
 * Decides whether a clock-in or clock-out rings, and with which settings, then hands the request
 * to start_chime. play_configured takes the debounce stamp first, then reads the settings, and
 * falls back to the kind's defaults when they cannot be read. Clock-in and clock-out share this
 * path but keep separate atomic stamps, so one kind does not silence the other.
 * play_audio_feedback bypasses both the debounce and the settings.
 */
#include "audio/chime.h"

#include "audio/chime_player.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "settings/setting_values.h"
#include "utils/settings_source.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <stdexcept>

namespace qv {

namespace {

constexpr qint64 kDebounceMs = 800;
// Tested for by name before any subtraction, because now_ms minus the smallest qint64 would
// overflow.
constexpr qint64 kNeverPlayed = std::numeric_limits<qint64>::min();

struct ChimeKind {
    const SettingKey& sound;
    std::atomic<qint64>* last_start_ms;
};

std::atomic<qint64> g_last_checkin_ms{kNeverPlayed};
std::atomic<qint64> g_last_checkout_ms{kNeverPlayed};

const ChimeKind kCheckIn{setting::kCheckinSoundType, &g_last_checkin_ms};
const ChimeKind kCheckOut{setting::kCheckoutSoundType, &g_last_checkout_ms};

// Bursts of clock-ins from several cameras ring once. A stamp in the future
// (the clock was set back) does not hold chimes back.
bool debounce_allows(std::atomic<qint64>& last_start_ms)
{
    const qint64 now_ms = qv::now().toMSecsSinceEpoch();
    // With a stamp of 1000, a call at 1500 is dropped and one at 1800 rings. A dropped call leaves
    // the stamp alone, so a steady stream still rings now and then instead of being held back for
    // good.
    qint64 previous = last_start_ms.load();
    do {
        if (previous != kNeverPlayed && now_ms >= previous && now_ms - previous < kDebounceMs)
            return false;
    } while (!last_start_ms.compare_exchange_weak(previous, now_ms));
    return true;
}

// A volume or length that does not read makes the whole chime fall back to
// the kind's default rather than mixing stored and default values.
int whole_or_throw(SettingsSource& settings, const SettingKey& key)
{
    if (const auto value = valid_whole(settings, key))
        return *value;
    throw std::invalid_argument(std::string("setting ") + key.name + " is not a valid number");
}

ChimeRequest fallback_request(const ChimeKind& kind)
{
    return {kind.sound.default_text, setting::kBeepPitchPreset.default_text,
            static_cast<int>(default_number(setting::kBeepVolume)),
            static_cast<int>(default_number(setting::kBeepDurationMs)), setting::kBeepOutputMode.default_text};
}

// Empty when the operator switched chimes off.
std::optional<ChimeRequest> configured_request(const ChimeKind& kind, SettingsSource* settings)
{
    // play_configured has already tried the process-wide source, so null here means that there is
    // none.
    if (settings == nullptr)
        return fallback_request(kind);
    // Read before the numbers, so an unreadable volume cannot bring a chime back after chimes were
    // switched off.
    if (!read_flag(*settings, setting::kBeepEnabled))
        return std::nullopt;
    ChimeRequest request;
    request.sound_type = read_text(*settings, kind.sound);
    request.pitch_preset = read_text(*settings, setting::kBeepPitchPreset);
    request.volume = whole_or_throw(*settings, setting::kBeepVolume);
    request.duration_ms = whole_or_throw(*settings, setting::kBeepDurationMs);
    request.output_mode = read_text(*settings, setting::kBeepOutputMode);
    return request;
}

void play_configured(const ChimeKind& kind, SettingsSource* settings)
{
    try {
        // The stamp is taken before the settings are read, so a call that finds chimes switched
        // off also uses up the interval.
        if (!debounce_allows(*kind.last_start_ms))
            return;
        std::optional<ChimeRequest> request;
        // The inner try covers only the reading of settings, where a default chime can still play;
        // a failure to start the thread goes to the outer handlers and is just logged.
        try {
            request = configured_request(kind, settings ? settings : default_settings_source());
        } catch (const std::exception& error) {
            log_line("Chime", std::string("Cannot read the chime settings, playing the default chime: ") +
                                  error.what());
            request = fallback_request(kind);
        }
        if (request)
            start_chime(*request);
    } catch (const std::exception& error) {
        log_line("Chime", std::string("Cannot start the chime: ") + error.what());
    } catch (...) {
        log_line("Chime", "Cannot start the chime: unknown exception");
    }
}

} // namespace

void play_audio_feedback(const std::string& sound_type, const std::string& pitch_preset, int volume,
                         int duration_ms, const std::string& output_mode)
{
    try {
        // The values fill ChimeRequest by position; swapping volume and duration_ms would still
        // compile.
        start_chime({sound_type, pitch_preset, volume, duration_ms, output_mode});
    } catch (const std::exception& error) {
        log_line("Chime", std::string("Cannot start the chime: ") + error.what());
    } catch (...) {
        log_line("Chime", "Cannot start the chime: unknown exception");
    }
}

void play_checkin_beep(SettingsSource* settings) { play_configured(kCheckIn, settings); }

void play_checkout_beep(SettingsSource* settings) { play_configured(kCheckOut, settings); }

} // namespace qv
