#pragma once
// Parsing of the times of day stored in settings and attendance rows
// ("HH:MM" or "HH:MM:SS", 24-hour clock) and of the ISO day "yyyy-MM-dd".

#include <QDateTime>

#include <optional>
#include <string>

namespace qv {

// Minutes since midnight of "H:MM" / "HH:MM" / "HH:MM:SS" (seconds ignored);
// nullopt for anything else.
std::optional<int> minutes_of_day(const std::string& text);

// Whole number in decimal; nullopt for anything else (blanks around allowed).
std::optional<long long> parse_whole_number(const std::string& text);
std::optional<double> parse_decimal(const std::string& text);

std::string iso_day(const QDate& date);      // yyyy-MM-dd
std::string clock_time(const QTime& time);   // HH:mm:ss

} // namespace qv
