/*
 * Stateless helpers that turn attendance values, names and widths into what the directory
 * displays, each with a fallback for empty or undersized input.
 */
#include "ui/directory/directory_format.h"

#include "database/attendance_status.h"

#include <QStringList>

#include <algorithm>

namespace qv {

QString format_duration(std::int64_t seconds)
{
    if (seconds <= 0)
        return QStringLiteral("0s");
    // 3725 seconds split into 1, 2 and 5 and read "1h 02m 05s"; 65 seconds read "1m 05s". The
    // leading unit is not padded.
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = (seconds % 3600) / 60;
    const std::int64_t rest = seconds % 60;
    const auto two = [](std::int64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (hours > 0)
        return QStringLiteral("%1h %2m %3s").arg(hours).arg(two(minutes), two(rest));
    if (minutes > 0)
        return QStringLiteral("%1m %2s").arg(minutes).arg(two(rest));
    return QStringLiteral("%1s").arg(rest);
}

bool is_attendance_record_active(const AttendanceRecord* record)
{
    // A null record counts as not active.
    return record && status::is_on_floor(record->status, record->check_out);
}

QString initials_for(const QString& name, const QString& code)
{
    const QString source = name.isEmpty() ? QStringLiteral("Staff") : name;
    QString initials;
    // The first glyph of each word: an emoji or a rare CJK letter is a surrogate pair.
    for (const QString& word : source.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int length = word.at(0).isHighSurrogate() && word.size() > 1 ? 2 : 1;
        initials += word.left(length);
    }
    // Reached when the name holds only spaces, since an empty name has already become "Staff" and
    // yields "S".
    if (initials.isEmpty())
        initials = code.isEmpty() ? QStringLiteral("EM") : code.left(2);
    // Upper-casing precedes the cut because it can lengthen text: "ß" becomes "SS".
    initials = initials.toUpper();
    // Two glyphs at most: never cut a surrogate pair in half.
    int end = 0;
    for (int glyphs = 0; glyphs < 2 && end < initials.size(); ++glyphs)
        end += initials.at(end).isHighSurrogate() && end + 1 < initials.size() ? 2 : 1;
    return initials.left(end);
}

int card_grid_columns(int viewport_width, int tab_width)
{
    int width = viewport_width;
    // A viewport narrower than one 380-pixel column is replaced by an estimate from the tab: a tab
    // of 1000 gives 960 and thus two columns.
    if (width < 380)
        width = std::max(tab_width - 40, 960);
    return std::clamp(width / 380, 1, 4);
}

} // namespace qv
