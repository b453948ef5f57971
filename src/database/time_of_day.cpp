/*
 * Turns stored text into minutes, whole numbers and decimals through Qt, and formats dates and
 * times as text. The parsers trim surrounding blanks and answer nullopt for bad input instead of
 * throwing.
 */
#include "database/time_of_day.h"

#include <QString>
#include <QStringList>

#include <charconv>
#include <cmath>

namespace qv {

std::optional<int> minutes_of_day(const std::string& text)
{
    const QStringList parts = QString::fromStdString(text).trimmed().split(':');
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    bool ok_h = false, ok_m = false;
    const int hours = parts[0].toInt(&ok_h);
    const int minutes = parts[1].toInt(&ok_m);
    // The hour may have one digit but the minutes need two: "9:05" gives 9 * 60 + 5 = 545, while
    // "9:5" is refused.
    if (!ok_h || !ok_m || parts[0].size() > 2 || parts[1].size() != 2 || hours < 0 || hours > 23 || minutes < 0 ||
        minutes > 59)
        return std::nullopt;
    // Seconds are checked, then dropped: "08:30:59" gives 510, "08:30:60" gives nullopt.
    if (parts.size() == 3) {
        bool ok_s = false;
        const int seconds = parts[2].toInt(&ok_s);
        if (!ok_s || seconds < 0 || seconds > 59)
            return std::nullopt;
    }
    return hours * 60 + minutes;
}

std::optional<long long> parse_whole_number(const std::string& text)
{
    bool ok = false;
    const long long value = QString::fromStdString(text).trimmed().toLongLong(&ok);
    return ok ? std::optional<long long>(value) : std::nullopt;
}

std::optional<double> parse_decimal(const std::string& text)
{
    bool ok = false;
    const double value = QString::fromStdString(text).trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::string iso_day(const QDate& date) { return date.toString("yyyy-MM-dd").toStdString(); }

std::string clock_time(const QTime& time) { return time.toString("HH:mm:ss").toStdString(); }

} // namespace qv
