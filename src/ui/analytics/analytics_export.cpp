/*
 * Turns analytics rows into the headings and text cells of the CSV audit report.
 * write_audit_report() selects the rows once, then takes both the lines and the returned count
 * from that selection. Headings and cells are matched by position alone, so the two lists must
 * keep the same order.
 */
#include "ui/analytics/analytics_export.h"

#include "modes/mode_config.h"
#include "ui/widgets/qt_text.h"
#include "utils/csv_writer.h"
#include "utils/time_format.h"

namespace qv {

QStringList analytics_headers(std::string_view mode_id)
{
    const ModeDefinition& mode = get_mode(mode_id);
    const QString person = to_qstring(mode.person_term);
    // Ten headings, in the order in which audit_lines() fills its ten cells; a column added here
    // needs its cell there.
    return {person + QStringLiteral(" ID"),
            person + QStringLiteral(" Name"),
            to_qstring(mode.department_term),
            QStringLiteral("Arrival / In"),
            QStringLiteral("Last Sighting"),
            QStringLiteral("Active Duration"),
            to_qstring(mode.primary_dwell_term),
            to_qstring(mode.secondary_dwell_term),
            QStringLiteral("Compliance / Status"),
            QStringLiteral("Current Area & Zone")};
}

std::vector<AnalyticsRow> audit_rows(const std::vector<AnalyticsRow>& rows)
{
    // With no ledger rows the list is returned whole, so a report of demonstration people alone is
    // still possible.
    return has_ledger_rows(rows) ? real_rows(rows) : rows;
}

std::vector<std::vector<std::string>> audit_lines(const std::vector<AnalyticsRow>& rows)
{
    std::vector<std::vector<std::string>> lines;
    lines.reserve(rows.size());
    for (const AnalyticsRow& row : rows)
        lines.push_back({row.id, row.name, row.dept, row.first_seen, row.last_seen, format_seconds(row.active_sec),
                         format_seconds(row.primary_sec), format_seconds(row.secondary_sec), row.status,
                         row.location});
    return lines;
}

std::size_t write_audit_report(const std::filesystem::path& path, std::string_view mode_id,
                               const std::vector<AnalyticsRow>& rows)
{
    const std::vector<AnalyticsRow> listed = audit_rows(rows);
    std::vector<std::string> headers;
    for (const QString& header : analytics_headers(mode_id))
        headers.push_back(header.toStdString());
    export_data_to_csv(path, headers, audit_lines(listed));
    return listed.size();
}

} // namespace qv
