/*
 * Declares a page that reaches its controls through plain pointers, null until they are assigned,
 * and hands the same pointers out through accessors. The page keeps the database by reference and
 * asks a function for the prompts, so both must stay usable for as long as the page exists.
 */
#pragma once
// The audio category: whether chimes sound, where, which tone for clock-in
// and clock-out, pitch, volume and length. Test Tone plays the unsaved
// choice; Save and Reset Defaults store the seven chime settings.

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace qv {

class DatabaseManager;
class UserPrompts;

class SettingsAudioPage : public QWidget
{
    Q_OBJECT

public:
    using PromptsSource = std::function<UserPrompts&()>;

    SettingsAudioPage(DatabaseManager& db, PromptsSource prompts, QWidget* parent);

    QCheckBox* enabled_check() const { return enabled_check_; }
    QComboBox* output_combo() const { return output_combo_; }
    QComboBox* checkin_combo() const { return checkin_combo_; }
    QComboBox* checkout_combo() const { return checkout_combo_; }
    QComboBox* pitch_combo() const { return pitch_combo_; }
    QSlider* volume_slider() const { return volume_slider_; }
    QSlider* duration_slider() const { return duration_slider_; }
    QLabel* volume_label() const { return volume_label_; }
    QLabel* duration_label() const { return duration_label_; }
    QPushButton* checkin_test_button() const { return checkin_test_button_; }
    QPushButton* checkout_test_button() const { return checkout_test_button_; }

    void _save_audio_settings();
    void _reset_defaults();

private:
    // Takes the list itself rather than a tone name, so one method can serve both the clock-in and
    // the clock-out choice.
    void _test_tone(QComboBox* tone);

    DatabaseManager& db_;
    // A function instead of a stored reference: the prompts object is looked up when it is needed,
    // not fixed at construction.
    PromptsSource prompts_;
    QCheckBox* enabled_check_ = nullptr;
    QComboBox* output_combo_ = nullptr;
    QComboBox* checkin_combo_ = nullptr;
    QComboBox* checkout_combo_ = nullptr;
    QComboBox* pitch_combo_ = nullptr;
    QSlider* volume_slider_ = nullptr;
    QSlider* duration_slider_ = nullptr;
    QLabel* volume_label_ = nullptr;
    QLabel* duration_label_ = nullptr;
    QPushButton* checkin_test_button_ = nullptr;
    QPushButton* checkout_test_button_ = nullptr;
};

} // namespace qv
