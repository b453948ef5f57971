#pragma once
// How a stored setting reads and how a value is written: the one parser for
// true/false and numbers, and typed reads of the registry's keys. A value
// that does not read, or lies outside the key's range, reads as the key's
// default; errors of the store itself reach the caller.

#include "settings/settings_registry.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv {

class SettingsSource;

// True only for "true" in any letter case; anything else, " true" too, is false.
bool parse_flag(std::string_view text);
// A decimal number filling the whole text (blanks around allowed); nullopt
// for anything else, infinities and NaN included.
std::optional<double> parse_number(std::string_view text);
// A whole number in decimal, optionally signed (blanks around allowed).
std::optional<long long> parse_whole(std::string_view text);

// The stored text, or the key's default when there is no row.
std::string read_text(SettingsSource& settings, const SettingKey& key);
bool read_flag(SettingsSource& settings, const SettingKey& key);
double read_number(SettingsSource& settings, const SettingKey& key);
int read_whole(SettingsSource& settings, const SettingKey& key);
// The stored number when it reads and lies in the key's range (or the
// default when there is no row); nullopt when the stored text is not valid.
std::optional<double> valid_number(SettingsSource& settings, const SettingKey& key);
std::optional<int> valid_whole(SettingsSource& settings, const SettingKey& key);

// The default of a Flag / Whole / Decimal key as a value.
double default_number(const SettingKey& key);

// Stored forms: "true"/"false"; a number clamped into the key's range, as a
// whole number or a decimal as the key's kind says.
std::string flag_text(bool value);
std::string number_text(const SettingKey& key, double value);

} // namespace qv
