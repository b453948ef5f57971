#pragma once
// CSV exports: UTF-8 without byte-order mark, comma separated, a field quoted
// only when it holds a comma, a quote or a line break (quotes doubled), every
// row ended by CR LF. An existing file is overwritten. A field that a
// spreadsheet would run as a formula (it begins with =, +, -, @, a tab or a
// carriage return) is written as text: a leading apostrophe.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

// File errors (a locked, read-only or missing folder) reach the caller.
class CsvWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One field as it appears in the file (neutralised, then quoted when needed).
std::string csv_field(const std::string& value);

// Writes the header row, then every row. Throws CsvWriteError.
void export_data_to_csv(const std::filesystem::path& path, const std::vector<std::string>& headers,
                        const std::vector<std::vector<std::string>>& rows);

// The values of one attendance row, as stored.
struct AttendanceCsvFields {
    std::string employee_code;
    std::string employee_name;
    std::string department;
    std::string date;
    std::string first_seen;
    std::string last_seen;
    std::int64_t total_active_seconds = 0;
    std::int64_t workstation_seconds = 0;
    std::int64_t breakroom_seconds = 0;
    std::string status;
    std::string current_camera; // empty when absent
    std::string current_zone;   // empty when absent
};

// "Employee Code", "Employee Name", ... "Last Zone".
const std::vector<std::string>& attendance_csv_headers();
// One line of the attendance export; durations as format_seconds text.
std::vector<std::string> attendance_csv_row(const AttendanceCsvFields& fields);

} // namespace qv
