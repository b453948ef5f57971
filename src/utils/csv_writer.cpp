/*
 * Turns rows of text into one CSV string and writes it to disk in a single pass. Header and data
 * rows take the same path through append_row and csv_field, so escaping is applied in one place.
 * Failures to open or write end in a CsvWriteError that names the file.
 */
#include "utils/csv_writer.h"

#include "utils/time_format.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

namespace qv {

namespace {

void append_row(std::string& out, const std::vector<std::string>& fields)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += csv_field(fields[i]);
    }
    out += "\r\n";
}

[[noreturn]] void fail(const std::filesystem::path& path, const char* action, int error_number)
{
    std::string message = "Cannot ";
    message.append(action).append(" CSV file '").append(path.string()).append("'");
    // Zero means the system gave no reason, so the message ends after the path.
    if (error_number != 0)
        message.append(": ").append(std::strerror(error_number));
    throw CsvWriteError(message);
}

} // namespace

std::string csv_field(const std::string& value)
{
    // A name such as =HYPERLINK(...) stays a name when the report is opened.
    static constexpr std::string_view kFormulaStarts = "=+-@\t\r";
    // The test looks at the first character only and comes before quoting, so the apostrophe ends
    // up inside the quotes: =1,2 becomes '=1,2 and then "'=1,2". A plain -5 also gets the
    // apostrophe.
    const bool formula = !value.empty() && kFormulaStarts.find(value.front()) != std::string_view::npos;
    const std::string text = formula ? "'" + value : value;
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void export_data_to_csv(const std::filesystem::path& path, const std::vector<std::string>& headers,
                        const std::vector<std::vector<std::string>>& rows)
{
    // Exports are small (a day or a month of rows): render once, write once.
    std::string text;
    append_row(text, headers);
    for (const auto& row : rows)
        append_row(text, row);

    // Cleared so that an old error from elsewhere is not reported as the cause of this one.
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        fail(path, "open", errno);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so the check after it also catches errors that appear only then,
    // such as a full disk.
    file.close();
    if (!file)
        fail(path, "write", errno);
}

const std::vector<std::string>& attendance_csv_headers()
{
    static const std::vector<std::string> headers{
        "Employee Code", "Employee Name", "Department",       "Date",   "First Check-in", "Last Sighting",
        "Total Active Time", "Workstation Time", "Break Room Time", "Status", "Last Camera",    "Last Zone"};
    return headers;
}

// The order must match attendance_csv_headers, as nothing else ties a value to its column.
std::vector<std::string> attendance_csv_row(const AttendanceCsvFields& fields)
{
    return {fields.employee_code,
            fields.employee_name,
            fields.department,
            fields.date,
            fields.first_seen,
            fields.last_seen,
            format_seconds(fields.total_active_seconds),
            format_seconds(fields.workstation_seconds),
            format_seconds(fields.breakroom_seconds),
            fields.status,
            fields.current_camera,
            fields.current_zone};
}

} // namespace qv
