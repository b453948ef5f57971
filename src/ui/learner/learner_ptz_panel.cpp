#include "ui/learner/learner_ptz_panel.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {
namespace {

struct Signs {
    int pan;
    int tilt;
};

Signs signs_of(PtzDirection direction)
{
    switch (direction) {
    case PtzDirection::Up: return {0, 1};
    case PtzDirection::Down: return {0, -1};
    case PtzDirection::Left: return {-1, 0};
    case PtzDirection::Right: return {1, 0};
    }
    return {0, 0};
}

QLabel* section(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 800; font-size: 11px; color: #64748B; letter-spacing: 1px;"));
    return label;
}

} // namespace

LearnerPtzPanel::LearnerPtzPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("learnerPtzPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(section(QStringLiteral("MOTOR DIRECTION (PTZ_000)"), this));
    auto* pad = new QGridLayout();
    up_ = _direction_button(QStringLiteral("▲ UP"), PtzDirection::Up);
    down_ = _direction_button(QStringLiteral("▼ DOWN"), PtzDirection::Down);
    left_ = _direction_button(QStringLiteral("◀ LEFT"), PtzDirection::Left);
    right_ = _direction_button(QStringLiteral("RIGHT ▶"), PtzDirection::Right);
    halt_button_ = new QPushButton(QStringLiteral("HALT"), this);
    halt_button_->setObjectName(QStringLiteral("ptzHaltButton"));
    halt_button_->setStyleSheet(QStringLiteral("QPushButton { background-color: #DC2626; color: white; font-weight: bold; }"));
    connect(halt_button_, &QPushButton::clicked, this, &LearnerPtzPanel::halt);
    pad->addWidget(up_, 0, 1);
    pad->addWidget(left_, 1, 0);
    pad->addWidget(halt_button_, 1, 1);
    pad->addWidget(right_, 1, 2);
    pad->addWidget(down_, 2, 1);
    column->addLayout(pad);

    column->addWidget(section(QStringLiteral("MOTOR SPEED & DYNAMICS"), this));
    auto* settings = new QGridLayout();
    speed_combo_ = new QComboBox(this);
    speed_combo_->setObjectName(QStringLiteral("ptzSpeedCombo"));
    speed_combo_->addItem(QStringLiteral("Fine (0.15)"), 0.15);
    speed_combo_->addItem(QStringLiteral("Normal (0.35)"), 0.35);
    speed_combo_->addItem(QStringLiteral("Fast (0.60)"), 0.6);
    speed_combo_->setCurrentIndex(1);
    connect(speed_combo_, &QComboBox::currentIndexChanged, this,
            [this](int index) { speed_ = speed_combo_->itemData(index).toDouble(); });
    mode_combo_ = new QComboBox(this);
    mode_combo_->setObjectName(QStringLiteral("ptzModeCombo"));
    mode_combo_->addItem(QStringLiteral("Step Pulse (300ms)"), 300);
    mode_combo_->addItem(QStringLiteral("Micro Step (150ms)"), 150);
    mode_combo_->addItem(QStringLiteral("Long Pulse (600ms)"), 600);
    mode_combo_->addItem(QStringLiteral("Hold Continuous"), 0);
    connect(mode_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const int ms = mode_combo_->itemData(index).toInt();
        if (ms > 0) // "Hold Continuous" keeps the last step duration
            step_ms_ = ms;
    });
    settings->addWidget(new QLabel(QStringLiteral("Speed:"), this), 0, 0);
    settings->addWidget(speed_combo_, 0, 1);
    settings->addWidget(new QLabel(QStringLiteral("Mode:"), this), 1, 0);
    settings->addWidget(mode_combo_, 1, 1);
    column->addLayout(settings);

    auto_center_button_ = new QPushButton(QStringLiteral("Auto-Center Face in Reticle"), this);
    auto_center_button_->setObjectName(QStringLiteral("ptzAutoCenterButton"));
    connect(auto_center_button_, &QPushButton::clicked, this, &LearnerPtzPanel::auto_center_requested);
    column->addWidget(auto_center_button_);

    column->addWidget(section(QStringLiteral("HARDWARE PTZ SERVICE"), this));
    badge_ = new QLabel(QStringLiteral("PTZ STANDBY"), this);
    badge_->setObjectName(QStringLiteral("ptzBadge"));
    column->addWidget(badge_);
    auto* note = new QLabel(QStringLiteral("Node: NODE_000 • ONVIF Port 10080\nTip: Keyboard Arrow Keys or D-Pad aim camera"),
                            this);
    note->setStyleSheet(QStringLiteral("color: #64748B; font-size: 11px;"));
    column->addWidget(note);
    column->addStretch(1);
    _set_badge(false);
    badge_->setText(QStringLiteral("PTZ STANDBY"));
}

LearnerPtzPanel::~LearnerPtzPanel()
{
    if (controller_)
        controller_->stop(); // closing the page leaves no camera moving
}

QPushButton* LearnerPtzPanel::_direction_button(const QString& text, PtzDirection direction)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("ptzDirectionButton"));
    button->setAutoRepeat(false);
    connect(button, &QPushButton::pressed, this, [this, direction] { press(direction); });
    connect(button, &QPushButton::released, this, [this, direction] { release(direction); });
    return button;
}

QPushButton* LearnerPtzPanel::button(PtzDirection direction) const
{
    switch (direction) {
    case PtzDirection::Up: return up_;
    case PtzDirection::Down: return down_;
    case PtzDirection::Left: return left_;
    case PtzDirection::Right: return right_;
    }
    return nullptr;
}

void LearnerPtzPanel::_set_badge(bool online)
{
    badge_->setStyleSheet(online ? QStringLiteral("QLabel { background-color: #ECFDF5; color: #065F46; border: 1px solid "
                                                  "#6EE7B7; border-radius: 6px; padding: 4px 8px; font-weight: bold; }")
                                 : QStringLiteral("QLabel { background-color: #F1F5F9; color: #64748B; border: 1px solid "
                                                  "#CBD5E1; border-radius: 6px; padding: 4px 8px; font-weight: bold; }"));
    for (QWidget* control : std::initializer_list<QWidget*>{up_, down_, left_, right_, halt_button_,
                                                            auto_center_button_, speed_combo_, mode_combo_})
        control->setEnabled(online);
}

void LearnerPtzPanel::set_camera_source(const std::string& source, const std::string& fallback_password)
{
    if (source.rfind("rtsp://", 0) == 0) {
        controller_ = OnvifPTZController::from_rtsp_url(source, fallback_password);
        badge_->setText(QStringLiteral("PTZ ONLINE (%1)").arg(QString::fromStdString(controller_->endpoint())));
        _set_badge(true);
    } else {
        controller_.reset();
        badge_->setText(QStringLiteral("PTZ STANDBY (Local / Inactive)"));
        _set_badge(false);
    }
}

bool LearnerPtzPanel::continuous_mode() const { return mode_combo_->currentText().contains(QStringLiteral("Continuous")); }

void LearnerPtzPanel::press(PtzDirection direction)
{
    if (!controller_)
        return;
    auto move = [this, direction] {
        if (!controller_)
            return;
        const Signs signs = signs_of(direction);
        if (continuous_mode())
            controller_->continuous_move(signs.pan * speed_, signs.tilt * speed_);
        else
            controller_->step_move(signs.pan * speed_, signs.tilt * speed_, step_ms_);
    };
    if (move_gate_)
        move_gate_(std::move(move));
    else
        move();
}

void LearnerPtzPanel::release(PtzDirection)
{
    if (controller_ && continuous_mode())
        controller_->stop();
}

void LearnerPtzPanel::halt()
{
    if (controller_)
        controller_->stop();
}

} // namespace qv
