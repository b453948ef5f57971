/*
 * Edits an optional week of shifts as a tickable group of seven drop-down boxes, one a weekday.
 * The tick decides whether there is a roster at all; each box's item data holds a shift id, or
 * nothing for a day off. set_roster and roster translate between that state and the stored form,
 * and roster_summary writes the same form as text. Day index 0 is Monday throughout.
 */
#include "ui/directory/weekly_roster_editor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVariant>

#include <algorithm>

namespace qv {

namespace {

constexpr std::array<const char*, 7> kWeekdays{"Monday", "Tuesday", "Wednesday", "Thursday",
                                               "Friday", "Saturday", "Sunday"};

// Filling the boxes and searching them both go through this conversion, so findData compares
// values of one type. An invalid QVariant stands for a day off.
QVariant shift_data(const std::optional<std::int64_t>& shift_id)
{
    return shift_id ? QVariant::fromValue<qlonglong>(*shift_id) : QVariant();
}

} // namespace

WeeklyRosterEditor::WeeklyRosterEditor(const std::vector<ShiftRecord>& shifts, QWidget* parent)
    : QGroupBox(QStringLiteral("Weekly roster"), parent)
{
    setObjectName(QStringLiteral("weeklyRosterBox"));
    setCheckable(true);
    setToolTip(QStringLiteral("Unticked: the person works their shift every day."));
    auto* grid = new QGridLayout(this);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    for (std::size_t day = 0; day < kWeekdays.size(); ++day) {
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("rosterDayBox"));
        // "Off" must stay the first item: set_roster selects index 0 for a free day.
        box->addItem(QStringLiteral("Off"), QVariant());
        // Names only, so a week fits the dialog's width; the hours are the item's tooltip.
        for (const ShiftRecord& shift : shifts) {
            box->addItem(QString::fromStdString(shift.schedule.shift_name), shift_data(shift.id));
            box->setItemData(box->count() - 1,
                             QStringLiteral("%1-%2").arg(QString::fromStdString(shift.schedule.start_time),
                                                         QString::fromStdString(shift.schedule.end_time)),
                             Qt::ToolTipRole);
        }
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // Two days share a grid row, each taking a label column and a box column: Thursday (3)
        // lands in row 1, label in column 2, box in column 3.
        const int row = static_cast<int>(day / 2);
        const int column = static_cast<int>(day % 2) * 2;
        grid->addWidget(new QLabel(QString::fromLatin1(kWeekdays[day]) + QLatin1Char(':'), this), row, column);
        grid->addWidget(box, row, column + 1);
        day_boxes_[day] = box;
    }
    // A checkable group box starts ticked, so this both unticks it and selects the starting week.
    set_roster(std::nullopt);
}

void WeeklyRosterEditor::set_roster(const std::optional<WeeklyRoster>& roster)
{
    // Every day starts empty, meaning off; the loop fills Monday to Friday, and a given roster
    // then replaces the whole week.
    WeeklyRoster week{};
    for (std::size_t day = 0; day < 5; ++day)
        week[day] = kDefaultShiftId;
    if (roster)
        week = *roster;
    for (std::size_t day = 0; day < day_boxes_.size(); ++day) {
        // findData returns -1 for a shift that is not in the list, and the clamp then shows "Off".
        const int index = week[day] ? day_boxes_[day]->findData(shift_data(week[day])) : 0;
        day_boxes_[day]->setCurrentIndex(std::max(index, 0));
    }
    // Unticking disables the boxes but keeps their selections, so ticking again brings the shown
    // week back.
    setChecked(roster.has_value());
}

std::optional<WeeklyRoster> WeeklyRosterEditor::roster() const
{
    if (!isChecked())
        return std::nullopt;
    WeeklyRoster week{};
    for (std::size_t day = 0; day < day_boxes_.size(); ++day) {
        const QVariant data = day_boxes_[day]->currentData();
        // "Off" carries no data, so that day stays empty in the result.
        if (data.isValid())
            week[day] = data.toLongLong();
    }
    return week;
}

std::string roster_summary(const std::optional<WeeklyRoster>& roster, const std::vector<ShiftRecord>& shifts)
{
    if (!roster)
        return "None";
    std::string text;
    for (std::size_t day = 0; day < roster->size(); ++day) {
        std::string shift = "Off";
        if (const auto& id = (*roster)[day]) {
            // The number is the fallback for an id missing from the given shifts: 12 reads "Shift
            // 12" unless a matching name replaces it.
            shift = "Shift " + std::to_string(*id);
            for (const ShiftRecord& known : shifts)
                if (known.id == *id)
                    shift = known.schedule.shift_name;
        }
        // Only the first three letters of the weekday are used, with a comma before every day but
        // the first.
        text += (day == 0 ? "" : ", ") + std::string(kWeekdays[day], 3) + " " + shift;
    }
    return text;
}

} // namespace qv
