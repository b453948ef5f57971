/*
 * Turns one month's metrics into plain text without touching a widget or keeping state. The CSV
 * table is built whole in memory from the month, weekday, hour and duration texts, and the caller
 * receives it as rows of cells. Month and weekday names are forced to English, so the dossier does
 * not change with the machine's language.
 */
#include "ui/directory/monthly_dossier.h"

#include "utils/time_format.h"

#include <QDate>
#include <QLocale>

namespace qv {

QString english_month_name(int month) { return QLocale(QLocale::English).standaloneMonthName(month); }

QString english_weekday(const std::string& iso_date)
{
    // Text that is not an ISO day gives an invalid date, whose day of the week would be 0, so
    // validity is checked before a name is asked for.
    const QDate date = QDate::fromString(QString::fromStdString(iso_date), Qt::ISODate);
    return date.isValid() ? QLocale(QLocale::English).dayName(date.dayOfWeek()) : QString();
}

LatePolicyState late_policy_state(const MonthlyMetrics& metrics)
{
    // The breach flag wins over the count: Warning means at least one late arrival with the flag
    // still unset.
    if (metrics.is_late_threshold_exceeded)
        return LatePolicyState::Breach;
    return metrics.late_count > 0 ? LatePolicyState::Warning : LatePolicyState::Perfect;
}

// QString::number ignores the locale, so the decimal mark is a point on every machine: 37.46 gives
// "37.5".
QString hours_text(double hours) { return QString::number(hours, 'f', 1); }

std::vector<std::vector<std::string>> monthly_dossier_rows(const Employee& employee, const MonthlyMetrics& metrics)
{
    const auto number = [](int value) { return std::to_string(value); };
    // Rows differ in length: section titles have one cell, summary lines two, the timesheet eight;
    // the empty rows separate the sections.
    std::vector<std::vector<std::string>> rows{
        {"MONTHLY PERSONNEL ATTENDANCE & TIMESHEET DOSSIER"},
        {"Period", (english_month_name(metrics.month) + QLatin1Char(' ') + QString::number(metrics.year)).toStdString()},
        {"Employee Name", employee.name},
        {"Employee Code", employee.code},
        {"Department", employee.department},
        {"Designation", employee.role},
        {},
        {"MONTHLY SUMMARY METRICS"},
        {"Days Present", number(metrics.days_present)},
        {"Absent Days", number(metrics.absent_count)},
        {"Late Arrivals", number(metrics.late_count)},
        {"Early Clock-outs", number(metrics.early_clockout_count)},
        {"Total Active Hours", hours_text(metrics.total_active_hours).toStdString()},
        {"Total Desk Hours", hours_text(metrics.total_desk_hours).toStdString()},
        {"Max Acceptable Lates Policy", number(metrics.max_acceptable_lates)},
        {"Policy Status", metrics.is_late_threshold_exceeded ? "BREACH" : "COMPLIANT"},
        {},
        {"DAILY ATTENDANCE TIMESHEET"},
        {"Date", "Day", "Check-In", "Check-Out", "Active Duration", "Desk Duration", "Status", "Audit Notes"},
    };
    // The cells follow the order of the column titles just above, so a column added or moved there
    // must change here too.
    for (const AttendanceRecord& record : metrics.records)
        rows.push_back({record.date, english_weekday(record.date).toStdString(), record.first_seen, record.check_out,
                        format_seconds(record.total_active_seconds), format_seconds(record.workstation_seconds),
                        record.status, record.alteration_reason});
    return rows;
}

} // namespace qv
