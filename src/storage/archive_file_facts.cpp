/*
 * Reads facts out of file and folder names with Qt string functions and patterns, without touching
 * the disk. The functions share no state and can be called in any order. Text that does not fit
 * gives nullopt, or the unchanged start in the case of end_time_after.
 */
#include "storage/archive_file_facts.h"

#include <QRegularExpression>
#include <QString>

namespace qv {

std::optional<std::int64_t> camera_id_from_folder(const std::string& folder_name)
{
    const QString folder = QString::fromStdString(folder_name);
    if (!folder.startsWith(QStringLiteral("cam_")))
        return std::nullopt;
    const QString id = folder.mid(4).section(QLatin1Char('_'), 0, 0);
    // Eighteen digits at most always fit a signed 64-bit number, so the conversion below cannot
    // overflow.
    static const QRegularExpression digits(QStringLiteral(R"(^\d{1,18}$)"));
    if (!digits.match(id).hasMatch())
        return std::nullopt;
    return id.toLongLong();
}

std::optional<std::string> first_date_in(const std::string& text)
{
    // Only the shape is checked, so "2026-99-99" is returned as it stands.
    static const QRegularExpression date(QStringLiteral(R"(\d{4}-\d{2}-\d{2})"));
    const QRegularExpressionMatch match = date.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0).toStdString();
}

std::optional<std::string> start_time_from_name(const std::string& file_name)
{
    static const QRegularExpression stamp(QStringLiteral(R"(_(\d{2})(\d{2})(\d{2})\.mp4$)"));
    const QRegularExpressionMatch match = stamp.match(QString::fromStdString(file_name));
    if (!match.hasMatch())
        return std::nullopt;
    return (match.captured(1) + ':' + match.captured(2) + ':' + match.captured(3)).toStdString();
}

std::string end_time_after(const std::string& start_hhmmss, std::int64_t seconds)
{
    const QTime start = QTime::fromString(QString::fromStdString(start_hhmmss), QStringLiteral("HH:mm:ss"));
    if (!start.isValid())
        return start_hhmmss;
    constexpr std::int64_t kDay = 86400;
    // The second "+ kDay" serves negative sums, whose remainder is negative in C++. 23:59:30 plus
    // 45 s is 86415, which wraps to 15 and gives 00:00:15; 00:00:10 minus 20 s is -10, which
    // becomes 86390 and gives 23:59:50.
    const std::int64_t wrapped = ((start.msecsSinceStartOfDay() / 1000 + seconds) % kDay + kDay) % kDay;
    return QTime(0, 0).addSecs(static_cast<int>(wrapped)).toString(QStringLiteral("HH:mm:ss")).toStdString();
}

std::string letters_and_digits_lower(const std::string& name)
{
    QString kept;
    // "Lobby 2-A" becomes "lobby2a".
    for (const QChar c : QString::fromStdString(name))
        if (c.isLetterOrNumber())
            kept.append(c.toLower());
    return kept.toStdString();
}

} // namespace qv
