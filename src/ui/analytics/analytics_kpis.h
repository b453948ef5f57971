#pragma once
// The four key figures of the analytics page for a mode, computed from the
// page's rows (title, value, trend of each card, left to right).

#include "ui/analytics/analytics_rows.h"

#include <QString>

#include <array>
#include <string_view>
#include <vector>

namespace qv {

struct KpiFigure {
    QString title;
    QString value;
    QString trend;
};

std::array<KpiFigure, 4> kpi_figures(std::string_view mode_id, const std::vector<AnalyticsRow>& rows);

} // namespace qv
