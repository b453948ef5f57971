/*
 * Fills a form from the stored audio settings, plays a tone with the choices now in the widgets,
 * and writes them back. Each list entry pairs a visible text with a stored value kept as item
 * data, and only that value goes to the database and the player, so a text can be reworded freely.
 * The widgets are the working copy: a test uses choices not yet saved, and a reset first changes
 * the widgets and then runs the normal save.
 */
#include "ui/settings/settings_audio_page.h"

#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "ui/widgets/settings_card.h"
#include "ui/settings/settings_store.h"
#include "ui/shell/user_prompts.h"
#include "audio/chime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <utility>

namespace qv {

namespace {

using Entries = std::initializer_list<std::pair<const char*, const char*>>;

// In this and the following lists the second string is what gets stored and played. Renaming one
// makes a stored choice unknown, and choice_list then selects the first entry, so the first place
// belongs to the fallback. The arrays behind these lists live as long as the constants, because
// each is initialised directly from its braces.
const Entries kOutputs{{"Dual-Channel: PC Speakers + Direct Hardware Buzzer (Recommended)", "combined"},
                       {"Host PC Speakers / Soundcard Only", "host"},
                       {"Hardware Internal Buzzer Only", "buzzer"}};
const Entries kCheckinTones{{"Rising Dual-Chime (C6 -> G6) [Default]", "chime_rising"},
                            {"High Affirmative Ping (1800 Hz)", "ping_high"},
                            {"Double Rapid Beep", "double_beep"},
                            {"Subtle Modern Shutter Click", "soft_click"},
                            {"Windows System Ding", "windows_ding"}};
const Entries kCheckoutTones{{"Descending Completion Chime (G6 -> E6 -> C6) [Default]", "chime_descending"},
                             {"Deep Confirmation Tone (880 Hz)", "deep_tone"},
                             {"Triple Completion Beep", "triple_beep"},
                             {"Subtle Shutter Click", "soft_click"}};
const Entries kPitches{{"Crisp & Clear [Default]", "crisp"},
                       {"Standard", "standard"},
                       {"High Frequency (Loud / Noisy Environment)", "high"},
                       {"Low Frequency (Gentle / Office)", "low"}};

QComboBox* choice_list(const Entries& entries, const QString& stored, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    for (const auto& [text, value] : entries)
        combo->addItem(QString::fromUtf8(text), QString::fromUtf8(value));
    // findData returns -1 for a value that is not in the list; max turns this into 0, so the first
    // entry is selected, and the next save stores its value.
    combo->setCurrentIndex(std::max(combo->findData(stored), 0));
    return combo;
}

// A field with its button or value label to the right.
QHBoxLayout* beside(QWidget* field, QWidget* companion)
{
    // The row has no parent yet; it gets one when the form's addRow takes it in.
    auto* row = new QHBoxLayout();
    row->addWidget(field, 1);
    row->addWidget(companion);
    return row;
}

// A slider over the setting's range.
QSlider* range_slider(const SettingKey& key, double value, QWidget* parent)
{
    auto* bar = new QSlider(Qt::Horizontal, parent);
    // The range comes before the value because a new slider ends at 99 and would cut a larger
    // stored number. Both are whole numbers here, so a fraction is dropped: 62.5 becomes 62.
    bar->setRange(static_cast<int>(key.min), static_cast<int>(key.max));
    bar->setValue(static_cast<int>(value));
    return bar;
}

// With nothing selected the item data is invalid and this gives an empty string.
QString data_of(const QComboBox* combo) { return combo->currentData().toString(); }

} // namespace

// Reads the stored settings once, while building the widgets. The signals are connected at the
// end, when the widgets their handlers use exist.
SettingsAudioPage::SettingsAudioPage(DatabaseManager& db, PromptsSource prompts, QWidget* parent)
    : QWidget(parent), db_(db), prompts_(std::move(prompts))
{
    setObjectName(QStringLiteral("settingsAudioPage"));
    QVBoxLayout* column = nullptr;
    // Hands back the page's column through the pointer; the finished card is added to it further
    // down.
    make_settings_scroll(this, &column);
    SettingsCard card = make_settings_card(
        QStringLiteral("Attendance Audio Feedback & Chimes"),
        QStringLiteral("Configure distinct acoustic confirmation tones for check-in and gaze check-out."), this);
    QFormLayout* form = add_settings_form(card);

    // The doubled ampersand shows as one; a single one would be taken as the marker of a keyboard
    // shortcut.
    enabled_check_ = new QCheckBox(QStringLiteral("Enable Audio Feedback (Clock-In && Gaze Check-Out Beeps)"), card.frame);
    enabled_check_->setChecked(stored_flag(db_, setting::kBeepEnabled));
    form->addRow(QStringLiteral("Audio Feedback:"), enabled_check_);

    QString output = stored_setting(db_, setting::kBeepOutputMode);
    // Only the selection changes here; the database keeps "camera" until the next save writes
    // "combined" over it.
    if (output == "camera")
        output = QStringLiteral("combined"); // an older choice, played as both outputs
    output_combo_ = choice_list(kOutputs, output, card.frame);
    form->addRow(QStringLiteral("Output Device:"), output_combo_);

    checkin_combo_ = choice_list(kCheckinTones, stored_setting(db_, setting::kCheckinSoundType), card.frame);
    checkin_test_button_ = new QPushButton(QStringLiteral("Test Tone"), card.frame);
    form->addRow(QStringLiteral("Clock-In Sound Tone:"), beside(checkin_combo_, checkin_test_button_));

    checkout_combo_ = choice_list(kCheckoutTones, stored_setting(db_, setting::kCheckoutSoundType), card.frame);
    checkout_test_button_ = new QPushButton(QStringLiteral("Test Tone"), card.frame);
    form->addRow(QStringLiteral("Clock-Out Sound Tone:"), beside(checkout_combo_, checkout_test_button_));

    pitch_combo_ = choice_list(kPitches, stored_setting(db_, setting::kBeepPitchPreset), card.frame);
    form->addRow(QStringLiteral("Pitch Profile:"), pitch_combo_);

    volume_slider_ = range_slider(setting::kBeepVolume, stored_number(db_, setting::kBeepVolume), card.frame);
    volume_label_ = new QLabel(card.frame);
    form->addRow(QStringLiteral("Beep Volume:"), beside(volume_slider_, volume_label_));

    duration_slider_ = range_slider(setting::kBeepDurationMs, stored_number(db_, setting::kBeepDurationMs), card.frame);
    duration_label_ = new QLabel(card.frame);
    form->addRow(QStringLiteral("Tone Duration:"), beside(duration_slider_, duration_label_));

    auto* buttons = new QHBoxLayout();
    auto* save = new QPushButton(QStringLiteral("Save Audio Settings"), card.frame);
    save->setObjectName(QStringLiteral("saveAudioButton"));
    save->setStyleSheet(QStringLiteral("QPushButton { background-color: #2563EB; color: white; border: none;"
                                       " font-weight: bold; } QPushButton:hover { background-color: #1D4ED8; }"));
    auto* reset = new QPushButton(QStringLiteral("Reset Defaults"), card.frame);
    reset->setObjectName(QStringLiteral("resetAudioButton"));
    buttons->addWidget(save);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    card.body->addLayout(buttons);
    column->addWidget(card.frame);
    // The stretch below the card takes the free height, so the card keeps to the top of the page.
    column->addStretch(1);

    // Only the %1 is replaced and the second percent sign stays as text, so 40 shows as "40%".
    const auto show_volume = [this](int value) { volume_label_->setText(QStringLiteral("%1%").arg(value)); };
    const auto show_duration = [this](int value) { duration_label_->setText(QStringLiteral("%1 ms").arg(value)); };
    // Called once by hand, since the sliders got their values before the connections below were
    // made; without this both labels would stay empty until a slider moves.
    show_volume(volume_slider_->value());
    show_duration(duration_slider_->value());
    connect(volume_slider_, &QSlider::valueChanged, this, show_volume);
    connect(duration_slider_, &QSlider::valueChanged, this, show_duration);
    // The list itself is passed on and not its value, so the tone is the one selected at the
    // moment of the click.
    connect(checkin_test_button_, &QPushButton::clicked, this, [this] { _test_tone(checkin_combo_); });
    connect(checkout_test_button_, &QPushButton::clicked, this, [this] { _test_tone(checkout_combo_); });
    connect(save, &QPushButton::clicked, this, &SettingsAudioPage::_save_audio_settings);
    connect(reset, &QPushButton::clicked, this, &SettingsAudioPage::_reset_defaults);
}

void SettingsAudioPage::_test_tone(QComboBox* tone)
{
    // The enabled box is not looked at here, so a tone can be tried while feedback is switched
    // off. Tone, pitch and output are all plain strings, so swapping two of them would still
    // compile.
    play_audio_feedback(data_of(tone).toStdString(), data_of(pitch_combo_).toStdString(), volume_slider_->value(),
                        duration_slider_->value(), data_of(output_combo_).toStdString());
}

void SettingsAudioPage::_save_audio_settings()
{
    // The texts are taken from the widgets before the first write, so the loop below only stores
    // them. The keys are held by reference and not copied. A new setting on this page needs a line
    // here and one in _reset_defaults.
    const std::pair<const SettingKey&, std::string> values[] = {
        {setting::kBeepEnabled, flag_text(enabled_check_->isChecked())},
        {setting::kBeepOutputMode, data_of(output_combo_).toStdString()},
        {setting::kCheckinSoundType, data_of(checkin_combo_).toStdString()},
        {setting::kCheckoutSoundType, data_of(checkout_combo_).toStdString()},
        {setting::kBeepPitchPreset, data_of(pitch_combo_).toStdString()},
        {setting::kBeepVolume, number_text(setting::kBeepVolume, volume_slider_->value())},
        {setting::kBeepDurationMs, number_text(setting::kBeepDurationMs, duration_slider_->value())},
    };
    try {
        // The keys are written one by one in the order above; an exception skips those after it
        // and leads to the error prompt, and the return there keeps the success message from
        // appearing.
        for (const auto& [key, value] : values)
            db_.set_setting(key.name, value);
    } catch (const std::exception& error) {
        prompts_().critical(this, QStringLiteral("Save Failed"),
                            QStringLiteral("The audio settings could not be saved: %1").arg(error.what()));
        return;
    }
    // The first arg call fills %1 to %4 in one pass. Each later call replaces the lowest number
    // still left, so the volume must come before the pitch to land in %5 and %6.
    prompts_().inform(
        this, QStringLiteral("Audio Settings Saved"),
        QStringLiteral("Camera beep and audio feedback settings updated successfully:\n\n"
                       "• Master Beep: %1\n• Output Device: %2\n• Clock-In Tone: %3\n• Clock-Out Tone: %4\n"
                       "• Volume: %5%\n• Pitch: %6")
            .arg(enabled_check_->isChecked() ? QStringLiteral("Enabled") : QStringLiteral("Disabled (Muted)"),
                 output_combo_->currentText(), checkin_combo_->currentText(), checkout_combo_->currentText())
            .arg(volume_slider_->value())
            .arg(pitch_combo_->currentText()));
}

void SettingsAudioPage::_reset_defaults()
{
    // The default text has to be one of the list's values. Unlike choice_list there is no fallback
    // to the first entry: an unknown value would clear the selection.
    const auto select_default = [](QComboBox* combo, const SettingKey& key) {
        combo->setCurrentIndex(combo->findData(QString::fromUtf8(key.default_text)));
    };
    enabled_check_->setChecked(parse_flag(setting::kBeepEnabled.default_text));
    select_default(output_combo_, setting::kBeepOutputMode);
    select_default(checkin_combo_, setting::kCheckinSoundType);
    select_default(checkout_combo_, setting::kCheckoutSoundType);
    select_default(pitch_combo_, setting::kBeepPitchPreset);
    // Moving a slider emits valueChanged, which also updates the label beside it.
    volume_slider_->setValue(static_cast<int>(default_number(setting::kBeepVolume)));
    duration_slider_->setValue(static_cast<int>(default_number(setting::kBeepDurationMs)));
    // A reset is stored at once, without a press on Save, and ends with the same message as a
    // normal save.
    _save_audio_settings();
}

} // namespace qv
