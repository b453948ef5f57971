/*
 * Offers two lists, one for the clock format and one for the theme, and writes a new choice to the
 * settings as soon as it is picked. The constructor selects the stored values first and connects
 * the handlers afterwards. Each handler then stores the chosen key and emits it, and the clock
 * handler also redraws the sample time.
 */
#include "ui/settings/settings_display_page.h"

#include "database/db_manager.h"
#include "ui/widgets/settings_card.h"
#include "ui/settings/settings_store.h"
#include "ui/shell/styles.h"
#include "utils/clock.h"
#include "utils/time_format.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>


namespace qv {


// Builds the two cards and loads their stored choices. The visible texts are for reading; the item
// data beside them ("12h", "white" and so on) is what gets stored and emitted.
SettingsDisplayPage::SettingsDisplayPage(DatabaseManager& db, QWidget* parent) : QWidget(parent), db_(db)
{
    setObjectName(QStringLiteral("settingsDisplayPage"));
    QVBoxLayout* column = nullptr;
    make_settings_scroll(this, &column);

    SettingsCard clock_card = make_settings_card(
        QStringLiteral("Time & Clock Display Format"),
        QStringLiteral("Choose between 12-Hour (AM/PM) and 24-Hour clock formats for employee cards, timesheets, "
                       "and live overlays."),
        this);
    QFormLayout* clock_form = add_settings_form(clock_card);
    time_format_combo_ = new QComboBox(clock_card.frame);
    time_format_combo_->setFixedWidth(280);
    time_format_combo_->addItem(QStringLiteral("12-Hour Format (e.g. 02:45 PM)"), QStringLiteral("12h"));
    time_format_combo_->addItem(QStringLiteral("24-Hour Format (e.g. 14:45)"), QStringLiteral("24h"));
    // The indexes follow the order of the addItem calls above: 0 is the 12-hour entry, 1 the
    // 24-hour one. Reordering the entries means changing this line too.
    time_format_combo_->setCurrentIndex(is_12_hour_format(stored_setting(db_, setting::kTimeFormat).toStdString()) ? 0 : 1);
    clock_form->addRow(QStringLiteral("Clock Format:"), time_format_combo_);
    clock_preview_ = new QLabel(clock_card.frame);
    clock_form->addRow(QStringLiteral("Preview:"), clock_preview_);
    column->addWidget(clock_card.frame);

    SettingsCard theme_card = make_settings_card(
        QStringLiteral("Interface Color Scheme"),
        QStringLiteral("Select an ultra-crisp theme optimized with Google Fonts for high contrast and executive "
                       "readability."),
        this);
    QFormLayout* theme_form = add_settings_form(theme_card);
    theme_combo_ = new QComboBox(theme_card.frame);
    theme_combo_->setFixedWidth(280);
    theme_combo_->addItem(QString::fromUtf8("One White Pro (Clean Contrast — Google Font)"), QStringLiteral("white"));
    theme_combo_->addItem(QString::fromUtf8("One Dark Pro (High Contrast — Google Font)"),
                          QStringLiteral("one_dark_pro"));
    // Older dark keys ("dark", "blue") show as One Dark Pro; the stored value stays until a change.
    theme_combo_->setCurrentIndex(is_dark_theme(stored_setting(db_, setting::kActiveTheme)) ? 1 : 0);
    theme_form->addRow(QStringLiteral("Active Theme:"), theme_combo_);
    auto* note = new QLabel(QStringLiteral("Supports strictly 2 curated contrast modes: One White Pro and One Dark Pro."),
                            theme_card.frame);
    note->setObjectName(QStringLiteral("mutedTitle"));
    note->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; }"));
    theme_card.body->addWidget(note);
    column->addWidget(theme_card.frame);
    column->addStretch(1);

    // Called directly because no handler is connected yet. Connecting after the initial selections
    // keeps opening the page from storing settings or announcing changes.
    _update_preview();
    connect(time_format_combo_, &QComboBox::currentIndexChanged, this, &SettingsDisplayPage::_on_time_format_changed);
    connect(theme_combo_, &QComboBox::currentIndexChanged, this, &SettingsDisplayPage::_on_theme_changed);
}

// Formats the time at the moment of the call, using the key from the list rather than the stored
// setting, so the sample matches what is on screen.
void SettingsDisplayPage::_update_preview()
{
    const std::string format = time_format_combo_->currentData().toString().toStdString();
    clock_preview_->setText(QStringLiteral("Live Clock Preview: %1")
                                .arg(QString::fromStdString(format_time_display(now(), format, true))));
}

// Stores before emitting, so a listener that reads the setting back finds the new format and not
// the previous one.
void SettingsDisplayPage::_on_time_format_changed(int index)
{
    const QString format = time_format_combo_->itemData(index).toString();
    store_setting(db_, setting::kTimeFormat, format);
    _update_preview();
    emit time_format_changed(format);
}

// Same order as for the clock format: store first, then announce. Picking an entry replaces an
// older dark key with the key of that entry.
void SettingsDisplayPage::_on_theme_changed(int index)
{
    const QString theme = theme_combo_->itemData(index).toString();
    store_setting(db_, setting::kActiveTheme, theme);
    emit theme_changed(theme);
}

} // namespace qv
