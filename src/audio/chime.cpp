#include "audio/chime.h"

#include "audio/chime_player.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/settings_source.h"
#include "utils/text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <optional>
#include <stdexcept>

namespace qv {

namespace {

constexpr qint64 kDebounceMs = 800;
constexpr qint64 kNeverPlayed = std::numeric_limits<qint64>::min();

struct ChimeKind {
    const char* sound_key;
    const char* default_sound;
    std::atomic<qint64>* last_start_ms;
};

std::atomic<qint64> g_last_checkin_ms{kNeverPlayed};
std::atomic<qint64> g_last_checkout_ms{kNeverPlayed};

const ChimeKind kCheckIn{"checkin_sound_type", "chime_rising", &g_last_checkin_ms};
const ChimeKind kCheckOut{"checkout_sound_type", "chime_descending", &g_last_checkout_ms};

// Bursts of clock-ins from several cameras ring once. A stamp in the future
// (the clock was set back) does not hold chimes back.
bool debounce_allows(std::atomic<qint64>& last_start_ms)
{
    const qint64 now_ms = qv::now().toMSecsSinceEpoch();
    qint64 previous = last_start_ms.load();
    do {
        if (previous != kNeverPlayed && now_ms >= previous && now_ms - previous < kDebounceMs)
            return false;
    } while (!last_start_ms.compare_exchange_weak(previous, now_ms));
    return true;
}

// A whole number with optional sign and surrounding blanks; anything else throws.
int parse_int_setting(const std::string& key, const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    if (first != std::string::npos) {
        const char* begin = text.data() + first;
        const char* end = text.data() + last + 1;
        if (*begin == '+')
            ++begin;
        int value = 0;
        const auto [ptr, error] = std::from_chars(begin, end, value);
        if (error == std::errc() && ptr == end)
            return value;
    }
    throw std::invalid_argument("setting " + key + " is not a whole number: '" + text + "'");
}

ChimeRequest fallback_request(const ChimeKind& kind)
{
    return {kind.default_sound, "crisp", 100, 120, "combined"};
}

// Empty when the operator switched chimes off.
std::optional<ChimeRequest> configured_request(const ChimeKind& kind, SettingsSource* settings)
{
    if (settings == nullptr)
        return fallback_request(kind);
    if (lower_case(settings->get_setting("beep_enabled", "true")) != "true")
        return std::nullopt;
    ChimeRequest request;
    request.sound_type = settings->get_setting(kind.sound_key, kind.default_sound);
    request.pitch_preset = settings->get_setting("beep_pitch_preset", "crisp");
    request.volume = parse_int_setting("beep_volume", settings->get_setting("beep_volume", "100"));
    request.duration_ms = parse_int_setting("beep_duration_ms", settings->get_setting("beep_duration_ms", "120"));
    request.output_mode = settings->get_setting("beep_output_mode", "combined");
    return request;
}

void play_configured(const ChimeKind& kind, SettingsSource* settings)
{
    try {
        if (!debounce_allows(*kind.last_start_ms))
            return;
        std::optional<ChimeRequest> request;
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
