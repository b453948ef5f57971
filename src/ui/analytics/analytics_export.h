#pragma once
// The analytics page's column headings and its CSV audit report.

#include "ui/analytics/analytics_rows.h"

#include <QStringList>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The ten column headings of a mode ("{person_term} ID", ... "Current Area & Zone").
QStringList analytics_headers(std::string_view mode_id);

// The rows an audit report lists: every row, except that demonstration
// people are left out whenever real ledger rows are present (a report must
// not list people who do not exist next to real ones).
std::vector<AnalyticsRow> audit_rows(const std::vector<AnalyticsRow>& rows);

// One CSV line per row: id, name, dept, the two times, the three durations as
// text, the status as stored, the location.
std::vector<std::vector<std::string>> audit_lines(const std::vector<AnalyticsRow>& rows);

// Writes the report of audit_rows(rows); returns how many rows it holds.
// Throws CsvWriteError when the file cannot be written.
std::size_t write_audit_report(const std::filesystem::path& path, std::string_view mode_id,
                               const std::vector<AnalyticsRow>& rows);

} // namespace qv
