/*
 * Builds the modal form that gives a drawn zone its name, type word and minimum access level. The
 * constructor fills the type box from a single table, and a later change of type uses the row
 * number to look up the same table and overwrite the level and usually the name. The caller reads
 * the result through get_data once the dialog is accepted.
 */
#include "ui/live/zone_dialog.h"

#include "config/zone_type.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>

namespace qv {

namespace {

struct Classification {
    ZoneType zone_type;
    const char* label;
    const char* suggested_name; // nullptr: the typed name stays
    int min_access_level;
};

// The order counts: the first row is the type an untouched dialog returns, and a row's position
// here is also its index in the type box.
constexpr std::array<Classification, 6> kClassifications{{
    {ZoneType::ClockOut, "Clock-Out Stand (gaze check-out)", "Clock-Out Stand Zone", 1},
    {ZoneType::EntryExit, "Entrance / Exit", "Entrance / Exit Gate", 1},
    {ZoneType::Workstation, "Workstation", "Workstation Bay", 1},
    {ZoneType::BreakRoom, "Break Room", "Lounge / Cafeteria", 1},
    {ZoneType::Restricted, "Restricted Area", "Restricted Area", 3},
    {ZoneType::General, "General", nullptr, 1},
}};

} // namespace

ZoneDialog::ZoneDialog(QWidget* parent)
    : QDialog(parent),
      name_edit_(new QLineEdit(QStringLiteral("Zone 1"), this)),
      type_box_(new QComboBox(this)),
      level_box_(new QSpinBox(this))
{
    setWindowTitle(QStringLiteral("Configure Surveillance Zone"));
    setModal(true);
    setMinimumWidth(380);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Surveillance Geofence Setup"), this);
    heading->setObjectName(QStringLiteral("cardTitle"));
    layout->addWidget(heading);

    name_edit_->setMaxLength(kMaxNameLength);
    // Adding the first item makes it current and emits currentIndexChanged. The handler is
    // connected further down, so filling the box does not touch the name or level.
    for (const auto& entry : kClassifications) {
        const std::string_view word = zone_type_text(entry.zone_type);
        type_box_->addItem(QString::fromUtf8(entry.label), QString::fromUtf8(word.data(), qsizetype(word.size())));
    }
    // The spin box clamps to this range, so a level in the table has to lie between 1 and 5 to
    // arrive unchanged.
    level_box_->setRange(1, 5);
    level_box_->setValue(1);

    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Zone Name *:"), name_edit_);
    form->addRow(QStringLiteral("Zone Classification *:"), type_box_);
    form->addRow(QStringLiteral("Min Access Level Required:"), level_box_);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    save_button_ = buttons->button(QDialogButtonBox::Save);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Filled in only on a change, so an untouched dialog keeps "Zone 1".
    connect(type_box_, &QComboBox::currentIndexChanged, this, &ZoneDialog::_on_type_changed);
    // A zone needs a name: blanks alone cannot be saved.
    connect(name_edit_, &QLineEdit::textChanged, this,
            [this](const QString& text) { save_button_->setEnabled(!text.trimmed().isEmpty()); });
}

// Overwrites what the operator typed, except where the table has no suggestion. Going from row 4
// to row 5 keeps the name "Restricted Area" but lowers the level from 3 to 1. A box without a
// selection reports -1, which the range check drops.
void ZoneDialog::_on_type_changed(int index)
{
    if (index < 0 || index >= static_cast<int>(kClassifications.size()))
        return;
    const Classification& entry = kClassifications[static_cast<std::size_t>(index)];
    if (entry.suggested_name)
        name_edit_->setText(QString::fromUtf8(entry.suggested_name));
    level_box_->setValue(entry.min_access_level);
}

ZoneDialogData ZoneDialog::get_data() const
{
    return {name_edit_->text().trimmed(), type_box_->currentData().toString(), level_box_->value()};
}

} // namespace qv
