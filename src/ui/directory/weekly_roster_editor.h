#pragma once
// WeeklyRosterEditor: the person's record's optional "Weekly roster", one
// shift or "Off" a weekday, Monday first. Unticked, the person has no roster
// and follows their own shift every day. UI thread only.

#include "database/shift_store.h"

#include <QGroupBox>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QComboBox;

namespace qv {

class WeeklyRosterEditor : public QGroupBox
{
    Q_OBJECT

public:
    // shifts: the site's shifts, the default one first.
    WeeklyRosterEditor(const std::vector<ShiftRecord>& shifts, QWidget* parent);

    // Ticks the box and shows the roster; nullopt unticks it (and shows the
    // week a new roster starts from: the default shift Monday to Friday).
    void set_roster(const std::optional<WeeklyRoster>& roster);
    // nullopt while unticked.
    std::optional<WeeklyRoster> roster() const;
    // weekday: 0 for Monday to 6 for Sunday.
    QComboBox* day_box(int weekday) const { return day_boxes_.at(static_cast<std::size_t>(weekday)); }

private:
    std::array<QComboBox*, 7> day_boxes_{};
};

// A roster as the administrators' trail shows it ("Mon Night Shift, Tue Off, ..."; "None" without one).
std::string roster_summary(const std::optional<WeeklyRoster>& roster, const std::vector<ShiftRecord>& shifts);

} // namespace qv
