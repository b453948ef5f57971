#pragma once
// The rows of the analytics page: one per person, built from the day's
// attendance ledger or, where the ledger has nothing to show, from the mode's
// eight demonstration people. Plain data and pure functions; the page owns
// the cached rows and calls these on the user-interface thread.

#include "database/models.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QRandomGenerator;

namespace qv {

struct AnalyticsRow {
    std::string id{};         // person code
    std::string name{};
    std::string dept{};       // department or category
    std::string first_seen{}; // "HH:MM:SS" or as stored
    std::string last_seen{};
    std::int64_t active_sec = 0;
    std::int64_t primary_sec = 0;   // the mode's primary dwell area
    std::int64_t secondary_sec = 0; // the secondary dwell area
    std::string status{};
    std::string location{};   // "{camera} › {zone}"
    bool demo = false;      // a demonstration person, not from the ledger
    std::optional<std::int64_t> attendance_id{}; // the ledger row, for its evidence
    bool has_evidence = false;                   // its clock events left evidence

    bool operator==(const AnalyticsRow&) const = default;
};

// What the page makes of a status word. The one place that reads status
// words: counting, filtering, colouring and the live tick all go through it.
enum class RowState { Present, OnBreak, Flagged, Other };
RowState row_state(std::string_view status);

// True for the modes whose rows come from the attendance ledger.
bool mode_uses_ledger(std::string_view mode_id);

// One row per ledger record, in the ledger's order.
std::vector<AnalyticsRow> ledger_rows(const std::vector<AttendanceRecord>& records);

// The eight demonstration people of a mode (resolved id). camera_names: the
// mode's cameras in the store's order (may be empty). The random source adds
// 100..500 seconds to each active time.
std::vector<AnalyticsRow> demonstration_rows(std::string_view mode_id, const std::vector<std::string>& camera_names,
                                             QRandomGenerator& random);

// The rows the page shows for a mode and a day's records: the ledger rows in
// the ledger modes (topped up to at least six with demonstration people whose
// names are not taken), else the demonstration rows.
std::vector<AnalyticsRow> compose_rows(std::string_view mode_id, const std::vector<AttendanceRecord>& records,
                                       const std::vector<std::string>& camera_names, QRandomGenerator& random);

// True when any row comes from the ledger.
bool has_ledger_rows(const std::vector<AnalyticsRow>& rows);
// The rows that come from the ledger, in order.
std::vector<AnalyticsRow> real_rows(const std::vector<AnalyticsRow>& rows);

// Seconds since midnight of "H:M:S" or "H:M" text; 0 for anything else.
int seconds_of_day(const std::string& text);

// The number formed by the digits of an id in order ("OFF-107" -> 107; 0 when none).
double id_sort_value(const std::string& id);

enum class StatusFilter { All, Active, Break, Alert };

struct RowFilter {
    QString search;                     // as typed
    std::string department = "all";     // "all" or a category
    StatusFilter status = StatusFilter::All;
};

// The search text is trimmed and compared without letter case against the
// name, id, department and location.
bool row_matches(const AnalyticsRow& row, const RowFilter& filter);

// The live tick's step on one row: a present or idle demonstration person
// gains two seconds and is seen at now_hms. False when the row is left alone.
bool animate_row(AnalyticsRow& row, const std::string& now_hms);

} // namespace qv
