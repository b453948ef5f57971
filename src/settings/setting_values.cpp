/*
 * Turns stored setting texts into typed values and typed values back into text. The valid_
 * functions return nothing for a text that does not parse or lies outside the key's range, which
 * lets a caller notice a bad setting; the read_ functions for numbers build on them and fall back
 * to the key's default. Reading never clamps, whereas number_text clamps what is to be written.
 */
#include "settings/setting_values.h"

#include "utils/settings_source.h"
#include "utils/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cctype>

namespace qv {

namespace {

bool in_range(const SettingKey& key, double value) { return value >= key.min && value <= key.max; }

} // namespace

// Only "true" in any letter case gives true; "1", "yes" and " true" give false, as nothing is
// trimmed here.
bool parse_flag(std::string_view text)
{
    return text.size() == 4 && std::equal(text.begin(), text.end(), "true", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

std::optional<double> parse_number(std::string_view text)
{
    const std::string value = trimmed(text);
    const char* begin = value.data();
    const char* end = begin + value.size();
    // std::from_chars does not accept a leading '+', so it is skipped by hand.
    if (begin != end && *begin == '+')
        ++begin;
    double number = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, number);
    // stop != end refuses trailing characters, so "12px" and "0,5" give nothing. The isfinite test
    // is needed because from_chars also reads "inf" and "nan".
    if (value.empty() || error != std::errc{} || stop != end || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<long long> parse_whole(std::string_view text)
{
    const std::string value = trimmed(text);
    const char* begin = value.data();
    const char* end = begin + value.size();
    if (begin != end && *begin == '+')
        ++begin;
    long long number = 0;
    // Parsing as an integer refuses "12.0" and "1e3", and a number too large for long long sets
    // error.
    const auto [stop, error] = std::from_chars(begin, end, number);
    if (value.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return number;
}

std::string read_text(SettingsSource& settings, const SettingKey& key)
{
    return settings.get_setting(key.name, key.default_text);
}

bool read_flag(SettingsSource& settings, const SettingKey& key) { return parse_flag(read_text(settings, key)); }

// A default text that is not a number counts as 0, and the result is not checked against the key's
// range.
double default_number(const SettingKey& key)
{
    if (key.kind == SettingKind::Flag)
        return parse_flag(key.default_text) ? 1.0 : 0.0;
    return parse_number(key.default_text).value_or(0.0);
}

std::optional<double> valid_number(SettingsSource& settings, const SettingKey& key)
{
    const std::optional<double> value = parse_number(read_text(settings, key));
    if (value && in_range(key, *value))
        return value;
    return std::nullopt;
}

std::optional<int> valid_whole(SettingsSource& settings, const SettingKey& key)
{
    const std::optional<long long> value = parse_whole(read_text(settings, key));
    // The range is tested before narrowing, so the cast to int keeps the value as long as the
    // key's limits themselves fit an int.
    if (value && in_range(key, static_cast<double>(*value)))
        return static_cast<int>(*value);
    return std::nullopt;
}

double read_number(SettingsSource& settings, const SettingKey& key)
{
    return valid_number(settings, key).value_or(default_number(key));
}

int read_whole(SettingsSource& settings, const SettingKey& key)
{
    // The cast cuts a fractional default: "2.5" becomes 2.
    return valid_whole(settings, key).value_or(static_cast<int>(default_number(key)));
}

std::string flag_text(bool value) { return value ? "true" : "false"; }

std::string number_text(const SettingKey& key, double value)
{
    // NaN must be replaced before the clamp, which would let it through to llround. The default is
    // then clamped as well.
    if (!std::isfinite(value))
        value = default_number(key);
    value = std::clamp(value, key.min, key.max);
    // Halves round away from zero: for a range of 0 to 10, 2.5 is written as "3" and 12.7 is first
    // clamped to "10".
    if (key.kind == SettingKind::Whole)
        return std::to_string(std::llround(value));
    return decimal_text(value);
}

} // namespace qv
