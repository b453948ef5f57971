#pragma once
// A person's month as the individual report shows it: days present, late
// arrivals and early departures against the shift, absences (on the days the
// roster gives a shift, else Monday to Friday), hours.

#include "database/models.h"

#include <cstdint>
#include <vector>

namespace qv {

class DatabaseManager;

struct MonthlyMetrics {
    std::int64_t employee_id = 0;
    int year = 0;
    int month = 0;
    int days_present = 0;
    int late_count = 0;
    int early_clockout_count = 0;
    int absent_count = 0;
    double total_active_hours = 0.0;
    double total_desk_hours = 0.0;
    int max_acceptable_lates = 4;
    bool is_late_threshold_exceeded = false;
    std::vector<AttendanceRecord> records;
};

// Throws std::invalid_argument for a month that does not exist.
MonthlyMetrics monthly_metrics(DatabaseManager& db, std::int64_t employee_id, int year, int month);

} // namespace qv
