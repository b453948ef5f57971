#pragma once
// The vision category: the Gemini verification card (`GeminiCard`), the local detection and recognition
// thresholds of the face engine, saved to the engine and the settings, and the clock-in face quality gate
// (`QualityGateCard`) with the figures of the last faces seen.

#include <QWidget>

#include <functional>

class QDoubleSpinBox;
class QPushButton;

namespace qv {

class DatabaseManager;
class FaceEngine;
class QualityGateCard;
class UserPrompts;

class SettingsVisionPage : public QWidget
{
    Q_OBJECT

public:
    using PromptsSource = std::function<UserPrompts&()>;
    SettingsVisionPage(DatabaseManager& db, FaceEngine* face_engine, PromptsSource prompts, QWidget* parent);

    QDoubleSpinBox* detection_spin() const { return detection_spin_; }
    QDoubleSpinBox* match_spin() const { return match_spin_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* restore_button() const { return restore_button_; }
    QualityGateCard* quality_gate_card() const { return quality_gate_card_; }

    void _save_biometric_tuning();
    void _save_unlocked();
    // Back to the program's defaults (config constants), then saved.
    void _restore_defaults();

private:
    // The Gemini card's stand-in until Gemini verification arrives.
    QWidget* _build_gemini_card();
    QWidget* _build_local_card();

    DatabaseManager& db_;
    FaceEngine* face_engine_;
    PromptsSource prompts_;
    QDoubleSpinBox* detection_spin_ = nullptr;
    QDoubleSpinBox* match_spin_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* restore_button_ = nullptr;
    QualityGateCard* quality_gate_card_ = nullptr;
};

} // namespace qv
