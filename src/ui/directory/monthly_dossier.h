#pragma once
// The monthly report's texts that do not depend on widgets: month and weekday
// names, the policy banner's state and the rows of the CSV dossier.

#include "attendance/monthly_metrics.h"
#include "database/db_manager.h"

#include <QString>

#include <string>
#include <vector>

namespace qv {

QString english_month_name(int month);
// The English weekday of an ISO day ("2026-12-16" -> "Wednesday"); empty when the date does not read.
QString english_weekday(const std::string& iso_date);

enum class LatePolicyState { Perfect, Warning, Breach };
LatePolicyState late_policy_state(const MonthlyMetrics& metrics);

// "37.5": hours with one decimal.
QString hours_text(double hours);

// Every row of the CSV dossier, the title row first (the CSV writer's header).
std::vector<std::vector<std::string>> monthly_dossier_rows(const Employee& employee, const MonthlyMetrics& metrics);

} // namespace qv
