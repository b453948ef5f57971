/*
 * Converts between an Instant and its text. Formatting adds the offset to the UTC milliseconds and
 * prints the resulting local date and time; parsing reads the local fields at fixed positions,
 * then the variable fraction and offset, and subtracts the offset again. The offset is kept beside
 * the UTC value, so the site's local time can be rebuilt from the pair.
 */
#include "protocol/instant.h"

#include <chrono>
#include <cstdio>

namespace qv::protocol {

namespace {

using namespace std::chrono;

// Checks its own bounds, so it can be called past the end of the text. On failure value may hold a
// partial number.
bool digits(const std::string& text, std::size_t from, std::size_t count, int& value)
{
    if (from + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::string format_instant(const Instant& instant)
{
    const std::int64_t local_ms = instant.epoch_ms + std::int64_t(instant.offset_seconds) * 1000;
    const sys_time<milliseconds> local{milliseconds(local_ms)};
    // floor rounds towards the past, which keeps the time of day non-negative before 1970: epoch 0
    // at offset -3600 gives 1969-12-31 and 23:00, not 1970-01-01 and -1 hour.
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss time{local - day};
    const int offset_minutes = std::abs(instant.offset_seconds) / 60;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()), int(time.subseconds().count()),
                  instant.offset_seconds < 0 ? '-' : '+', offset_minutes / 60, offset_minutes % 60);
    return text;
}

std::optional<Instant> parse_instant(const std::string& text)
{
    // The shortest form is 19 characters of date and time plus 'Z'. This lower bound also keeps
    // the fixed index reads below inside the text.
    if (text.size() < 20 || text.size() > 40)
        return std::nullopt;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != ' ') || !digits(text, 11, 2, h) ||
        text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return std::nullopt;
    std::size_t at = 19;
    int ms = 0;
    if (at < text.size() && text[at] == '.') {
        std::size_t count = 0;
        int scale = 100;
        // Digits after the third add nothing because scale reaches 0, so the fraction is cut, not
        // rounded: ".6" gives 600 ms and ".1239" gives 100 + 20 + 3 = 123 ms.
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++count) {
            ms += (text[at] - '0') * scale;
            scale /= 10;
        }
        if (count == 0 || count > 9)
            return std::nullopt;
    }
    int offset = 0;
    if (at < text.size() && text[at] == 'Z' && at + 1 == text.size()) {
        offset = 0;
    } else {
        int oh = 0, om = 0;
        // The length test must stay first: it refuses a missing offset or trailing characters
        // before text[at] and text[at + 3] are read.
        if (at + 6 != text.size() || (text[at] != '+' && text[at] != '-') || !digits(text, at + 1, 2, oh) ||
            text[at + 3] != ':' || !digits(text, at + 4, 2, om) || oh > 14 || om > 59)
            return std::nullopt;
        offset = (oh * 3600 + om * 60) * (text[at] == '-' ? -1 : 1);
    }
    const year_month_day date{year(y), month(unsigned(mo)), day(unsigned(d))};
    // The year limit applies to the local date as written, so 1970-01-01T00:00:00+01:00 is
    // accepted and gives a negative epoch_ms.
    if (y < 1970 || !date.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const std::int64_t local_ms =
        duration_cast<milliseconds>(sys_days(date).time_since_epoch()).count() +
        ((std::int64_t(h) * 60 + mi) * 60 + s) * 1000 + ms;
    // 08:15 at +01:00 becomes 07:15 UTC; format_instant adds the same offset back.
    return Instant{local_ms - std::int64_t(offset) * 1000, offset};
}

// Tests length and characters only and looks up no zone, so an invented name such as
// "Nowhere/Town" passes.
bool plausible_time_zone(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
              c == '+' || c == '-'))
            return false;
    return true;
}

} // namespace qv::protocol
