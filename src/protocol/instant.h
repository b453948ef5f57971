#pragma once
// The one time format of the contract: a moment as ISO 8601 with the site's
// UTC offset and milliseconds, "2026-12-18T23:59:59.600+01:00". The local
// date and time read straight from the text are the site's own.

#include <cstdint>
#include <optional>
#include <string>

namespace qv::protocol {

struct Instant {
    std::int64_t epoch_ms = 0;  // milliseconds since 1970-01-01T00:00:00Z
    int offset_seconds = 0;     // the site's offset from UTC at that moment
};

std::string format_instant(const Instant& instant);
// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; a blank may stand
// for the 'T'. Nothing when the text is not such a moment, or names a day
// or time that does not exist.
std::optional<Instant> parse_instant(const std::string& text);

// Time zone names as the sites send them ("Europe/Berlin", "UTC"): letters,
// digits and "/_+-", 1 to 64 characters.
bool plausible_time_zone(const std::string& name);

} // namespace qv::protocol
