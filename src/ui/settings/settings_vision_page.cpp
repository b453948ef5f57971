/*
 * Builds the vision category from three cards and saves the two local thresholds. The spin boxes
 * hold the values being edited; the save and restore buttons both lead to _save_biometric_tuning,
 * which hands _save_unlocked to run_as_admin. A save writes the settings first and then the
 * running engine, if there is one. The Gemini and quality gate cards are set up here and get no
 * further calls from this page.
 */
#include "ui/settings/settings_vision_page.h"

#include "database/admin_change.h"
#include "ui/shell/admin_gate.h"

#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "ui/widgets/settings_card.h"
#include "ui/settings/settings_store.h"
#include "ui/settings/gemini_card.h"
#include "ui/settings/quality_gate_card.h"
#include "ui/shell/user_prompts.h"
#include "video/recent_face_checks.h"
#include "vision/face_engine.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace qv {

namespace {

// Rounds to the two decimals the spin boxes show: 0.363 becomes 36.3, rounds to 36 and gives 0.36.
double two_decimals(double value) { return std::round(value * 100.0) / 100.0; }

// A spin box over the setting's range.
QDoubleSpinBox* threshold_spin(const SettingKey& key, double step, double value, QWidget* parent)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setDecimals(2);
    spin->setRange(key.min, key.max);
    spin->setSingleStep(step);
    // setValue clamps to the range set above, so a value outside the key's limits shows as the
    // nearer limit.
    spin->setValue(value);
    spin->setFixedWidth(120);
    return spin;
}

} // namespace

SettingsVisionPage::SettingsVisionPage(DatabaseManager& db, FaceEngine* face_engine, PromptsSource prompts,
                                       QWidget* parent)
    : QWidget(parent), db_(db), face_engine_(face_engine), prompts_(std::move(prompts))
{
    setObjectName(QStringLiteral("settingsVisionPage"));
    QVBoxLayout* column = nullptr;
    make_settings_scroll(this, &column);
    column->addWidget(_build_gemini_card());
    column->addWidget(_build_local_card());
    quality_gate_card_ = new QualityGateCard(db_, prompts_, RecentFaceChecks::shared(), this);
    column->addWidget(quality_gate_card_);
    column->addStretch(1);
}

QWidget* SettingsVisionPage::_build_gemini_card()
{
    auto* card = new GeminiCard(db_, face_engine_, gemini_endpoint(), this);
    card->set_prompts_source(prompts_);
    return card;
}

// Where there is an engine, its live values take precedence over the stored ones, so the boxes
// start from what the engine is using now, rounded to two decimals.
QWidget* SettingsVisionPage::_build_local_card()
{
    SettingsCard card = make_settings_card(
        QStringLiteral("Local Edge YuNet & SFace Biometrics"),
        QStringLiteral("Tune real-time facial landmarking and feature extraction thresholds running on CPU."), this);
    QFormLayout* form = add_settings_form(card);
    // Without an engine the page starts from the stored values.
    const double detection = face_engine_ ? face_engine_->conf_threshold.load()
                                          : stored_number(db_, setting::kFaceConfThreshold);
    const double match = face_engine_ ? face_engine_->cosine_threshold.load()
                                      : stored_number(db_, setting::kCosineThreshold);
    detection_spin_ = threshold_spin(setting::kFaceConfThreshold, 0.05, two_decimals(detection), card.frame);
    match_spin_ = threshold_spin(setting::kCosineThreshold, 0.02, two_decimals(match), card.frame);
    form->addRow(QStringLiteral("YuNet Detection Threshold:"), detection_spin_);
    form->addRow(QStringLiteral("SFace Biometric Match Threshold:"), match_spin_);

    auto* buttons = new QHBoxLayout();
    save_button_ = new QPushButton(QStringLiteral("Save Biometric Tuning"), card.frame);
    save_button_->setStyleSheet(QStringLiteral("QPushButton { background-color: #2563EB; color: white; border: none;"
                                               " font-weight: bold; } QPushButton:hover { background-color: #1D4ED8; }"));
    restore_button_ = new QPushButton(QStringLiteral("Restore Defaults"), card.frame);
    buttons->addWidget(save_button_);
    buttons->addWidget(restore_button_);
    buttons->addStretch(1);
    card.body->addLayout(buttons);
    connect(save_button_, &QPushButton::clicked, this, &SettingsVisionPage::_save_biometric_tuning);
    connect(restore_button_, &QPushButton::clicked, this, &SettingsVisionPage::_restore_defaults);
    return card.frame;
}

void SettingsVisionPage::_save_biometric_tuning()
{
    // The boxes are read inside the callback, so the values saved are those shown when
    // run_as_admin runs it, not those at the click.
    run_as_admin(this, db_, prompts_(), [this] { _save_unlocked(); });
}

void SettingsVisionPage::_save_unlocked()
{
    const double detection = two_decimals(detection_spin_->value());
    const double match = two_decimals(match_spin_->value());
    try {
        // Both thresholds go into one AdminChange. If anything up to and including commit()
        // throws, the method shows the error and returns before the engine is touched, so the
        // running thresholds stay as they were.
        AdminChange change(db_);
        change.set_setting(setting::kFaceConfThreshold, number_text(setting::kFaceConfThreshold, detection));
        change.set_setting(setting::kCosineThreshold, number_text(setting::kCosineThreshold, match));
        change.commit();
    } catch (const std::exception& error) {
        prompts_().critical(this, QStringLiteral("Save Failed"),
                            QStringLiteral("The thresholds could not be saved: %1").arg(error.what()));
        return;
    }
    // Comes after the commit, so the engine does not run on values the database refused. Without
    // an engine the stored settings are the whole save.
    if (face_engine_) {
        face_engine_->conf_threshold = static_cast<float>(detection);
        face_engine_->cosine_threshold = static_cast<float>(match);
    }
    prompts_().inform(this, QStringLiteral("Biometrics Updated"),
                      QStringLiteral("AI Vision detection and recognition thresholds saved successfully!"));
}

void SettingsVisionPage::_restore_defaults()
{
    // The save takes its numbers from the boxes, so the defaults have to be put there first. The
    // restore then follows the same administrator path and shows the same messages as a normal
    // save.
    detection_spin_->setValue(default_number(setting::kFaceConfThreshold));
    match_spin_->setValue(default_number(setting::kCosineThreshold));
    _save_biometric_tuning();
}

} // namespace qv
