#pragma once
// The classes the main window builds its pages from. A page that lands in a
// later build replaces its placeholder here; the window code stays as it is.

#include "ui/analytics/analytics_hub.h"
#include "ui/live/camera_grid_widget.h"
#include "ui/directory/employees_tab.h"
#include "ui/learner/facial_learner_tab.h"
#include "ui/settings/settings_tab.h"
#include "ui/footage/stored_footage_tab.h"

namespace qv {

using AnalyticsHubPage = AnalyticsHub;
using EmployeesTabPage = EmployeesTab;
using StoredFootageTabPage = StoredFootageTab;
using SettingsTabPage = SettingsTab;
using FacialLearnerTabPage = FacialLearnerTab;

} // namespace qv
