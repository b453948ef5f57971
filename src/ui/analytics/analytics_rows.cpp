/*
 * Builds the rows that the table, cards and report work from, and holds the rules for classifying,
 * filtering, sorting and animating them. compose_rows chooses the source: ledger records become
 * rows one for one, and demonstration people replace them or top them up depending on the mode and
 * the number of records. The demo flag set at creation then decides which rows may move on a tick
 * and which count as real. Status text is interpreted in row_state alone, so filtering and
 * animation follow the same reading. The functions share no state; the caller passes in the random
 * generator and owns the rows.
 */
#include "ui/analytics/analytics_rows.h"

#include "database/attendance_status.h"

#include "modes/mode_analytics.h"
#include "modes/mode_config.h"
#include "utils/text.h"
#include "utils/time_format.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <set>

namespace qv {
namespace {

// The demonstration rows' alert word; the ledger never writes it.
constexpr std::string_view kFlagged = "Flagged";

constexpr const char* kAreaSeparator = " \u203A ";

struct DemoPerson {
    const char* name;
    // May exceed the number of categories a mode has, because demonstration_rows wraps it:
    // position 4 among three categories becomes 4 % 3 = 1.
    int category; // position in the mode's categories
};

constexpr std::array<DemoPerson, 8> kDemoPeople{{
    {"Avery Sample", 0},
    {"Casey Sample", 1},
    {"Blake Sample", 2},
    {"Drew Sample", 0},
    {"Emery Sample", 1},
    {"Finley Sample", 2},
    {"Harper Sample", 3},
    {"Jordan Sample", 4},
}};

std::string two_digits(int value)
{
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

std::string upper_prefix(std::string_view mode_id) { return upper_case(mode_id.substr(0, 3)); }

// Addition that stops at the type's limits instead of wrapping. Overflow needs both operands to
// have the same sign, so the sign of b alone tells which limit was passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

bool contains(const std::string& field, const QString& needle)
{
    return QString::fromStdString(field).contains(needle, Qt::CaseInsensitive);
}

} // namespace

// The comparison is exact, including case. A status that matches none of the three words becomes
// Other, and the table then shows its text unchanged.
RowState row_state(std::string_view status)
{
    if (status == status::kPresent)
        return RowState::Present;
    if (status == status::kOnBreak)
        return RowState::OnBreak;
    if (status == kFlagged)
        return RowState::Flagged;
    return RowState::Other;
}

bool mode_uses_ledger(std::string_view mode_id)
{
    return mode_id == "office" || mode_id == "school";
}

// Keeps the order of the records, which is the table's order until a column is sorted. The record
// id goes along as attendance_id, so the evidence button can find its record again; has_evidence
// is not filled in here.
std::vector<AnalyticsRow> ledger_rows(const std::vector<AttendanceRecord>& records)
{
    std::vector<AnalyticsRow> rows;
    rows.reserve(records.size());
    for (const AttendanceRecord& record : records) {
        AnalyticsRow row;
        row.id = record.employee_code;
        row.name = record.employee_name;
        row.dept = record.department;
        row.first_seen = record.first_seen;
        row.last_seen = record.last_seen;
        row.active_sec = record.total_active_seconds;
        row.primary_sec = record.workstation_seconds;
        row.secondary_sec = record.breakroom_seconds;
        row.status = record.status;
        row.attendance_id = record.id;
        // The camera can be absent or an empty string, and both lead to the general building name.
        if (record.current_camera && !record.current_camera->empty())
            row.location = *record.current_camera + kAreaSeparator + record.current_zone.value_or("");
        else
            row.location = "Main Building";
        rows.push_back(std::move(row));
    }
    return rows;
}

// Figures are derived from the person's position, so names, ids, arrival times and states are the
// same on each call; only the active time has a random part. The mode must have at least one
// category, since the category position is taken modulo their number.
std::vector<AnalyticsRow> demonstration_rows(std::string_view mode_id, const std::vector<std::string>& camera_names,
                                             QRandomGenerator& random)
{
    const ModeDefinition& mode = get_mode(mode_id);
    const auto categories = mode_categories(mode.mode_id);
    const std::string prefix = upper_prefix(mode.mode_id);
    const std::string fallback_camera = "CAM 01 - " + std::string(mode.name);

    std::vector<AnalyticsRow> rows;
    rows.reserve(kDemoPeople.size());
    for (int i = 0; i < static_cast<int>(kDemoPeople.size()); ++i) {
        const DemoPerson& person = kDemoPeople[static_cast<std::size_t>(i)];
        AnalyticsRow row;
        row.demo = true;
        row.id = prefix + "-" + std::to_string(100 + i);
        row.name = person.name;
        row.dept = std::string(categories[static_cast<std::size_t>(person.category) % categories.size()]);
        // 29700 s is 08:15, and each further person arrives 12 minutes later, so the eighth
        // arrives at 09:39.
        const int arrival = 29700 + 720 * i;
        row.first_seen = two_digits(arrival / 3600) + ":" + two_digits(arrival % 3600 / 60) + ":00";
        // The first person is last seen at 13:15 and the eighth at 15:49. The cap on the hour
        // below would only take effect from position 16 on.
        const int last = arrival + 18000 + 600 * i;
        row.last_seen = two_digits(std::min(last / 3600, 18)) + ":" + two_digits(last % 3600 / 60) + ":45";
        // The upper bound of bounded is exclusive, so the random part is 100 to 500 s.
        row.active_sec = 14400 + 1200 * i + random.bounded(100, 501);
        row.primary_sec = row.active_sec * 78 / 100;
        // Taken as the remainder, so rounding loses nothing and both areas add up to the active
        // time: 14500 s splits into 11310 and 3190.
        row.secondary_sec = row.active_sec - row.primary_sec;
        row.status = i == 5 ? std::string(kFlagged)
                            : std::string((i == 1 || i == 4 || i == 7) ? status::kOnBreak : status::kPresent);
        const std::string& camera =
            camera_names.empty() ? fallback_camera : camera_names[static_cast<std::size_t>(i) % camera_names.size()];
        row.location = camera + kAreaSeparator + "Zone " + static_cast<char>('A' + i % 3);
        rows.push_back(std::move(row));
    }
    return rows;
}

// An empty record list means that nobody was recorded and brings up demonstration people, so a
// ledger that could not be read must be handled before this call.
std::vector<AnalyticsRow> compose_rows(std::string_view mode_id, const std::vector<AttendanceRecord>& records,
                                       const std::vector<std::string>& camera_names, QRandomGenerator& random)
{
    if (!mode_uses_ledger(mode_id) || records.empty())
        return demonstration_rows(mode_id, camera_names, random);
    std::vector<AnalyticsRow> rows = ledger_rows(records);
    // Below six, the whole demonstration set is offered rather than just enough to reach six: two
    // records with other names give ten rows.
    if (rows.size() >= 6)
        return rows;
    std::set<std::string> names;
    for (const AnalyticsRow& row : rows)
        names.insert(row.name);
    // insert reports false for a name already in the set, so a demonstration person who shares a
    // recorded person's name is left out. Ledger rows stay first.
    for (AnalyticsRow& demo : demonstration_rows(mode_id, camera_names, random))
        if (names.insert(demo.name).second)
            rows.push_back(std::move(demo));
    return rows;
}

bool has_ledger_rows(const std::vector<AnalyticsRow>& rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const AnalyticsRow& row) { return !row.demo; });
}

std::vector<AnalyticsRow> real_rows(const std::vector<AnalyticsRow>& rows)
{
    std::vector<AnalyticsRow> real;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(real), [](const AnalyticsRow& row) { return !row.demo; });
    return real;
}

// Sort key for the time columns. Text without a colon or that does not parse gives 0 and sorts
// with midnight; "08:15:00" gives 29700.
int seconds_of_day(const std::string& text)
{
    if (text.find(':') == std::string::npos)
        return 0;
    const auto time = parse_time_of_day(text);
    return time ? time->msecsSinceStartOfDay() / 1000 : 0;
}

// Joins all digits of the id into one number, so "OFF-107" sorts as 107 and "E2-15" as 215. An id
// without digits gives 0. A double cannot overflow on a long id as an integer would, though very
// long ones lose their last digits.
double id_sort_value(const std::string& id)
{
    double value = 0;
    for (char c : id)
        if (c >= '0' && c <= '9')
            value = value * 10 + (c - '0');
    return value;
}

// All three conditions must hold. Rows in state Other pass only under StatusFilter::All, the
// department must match exactly unless it is "all", and a blank search accepts what is left.
bool row_matches(const AnalyticsRow& row, const RowFilter& filter)
{
    switch (filter.status) {
    case StatusFilter::All:
        break;
    case StatusFilter::Active:
        if (row_state(row.status) != RowState::Present)
            return false;
        break;
    case StatusFilter::Break:
        if (row_state(row.status) != RowState::OnBreak)
            return false;
        break;
    case StatusFilter::Alert:
        if (row_state(row.status) != RowState::Flagged)
            return false;
        break;
    }
    if (filter.department != "all" && filter.department != row.dept)
        return false;
    const QString needle = filter.search.trimmed();
    if (needle.isEmpty())
        return true;
    return contains(row.name, needle) || contains(row.id, needle) || contains(row.dept, needle) ||
           contains(row.location, needle);
}

// Moves a demonstration row on by one step and tells whether it changed. Ledger rows are refused,
// so their figures stay as recorded, and flagged rows stand still.
bool animate_row(AnalyticsRow& row, const std::string& now_hms)
{
    if (!row.demo)
        return false;
    const RowState state = row_state(row.status);
    if (state != RowState::Present && state != RowState::OnBreak)
        return false;
    row.active_sec = saturating_add(row.active_sec, 2);
    // The same 2 s go to the area that fits the state, which keeps primary plus secondary equal to
    // the active time.
    std::int64_t& area = state == RowState::Present ? row.primary_sec : row.secondary_sec;
    area = saturating_add(area, 2);
    row.last_seen = now_hms;
    return true;
}

} // namespace qv
