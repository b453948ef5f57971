#include "ui/shell/animations.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

#include <algorithm>

namespace qv {
namespace {

// Lets a new fade find the one still running on the same widget.
constexpr const char* kFadeName = "fadeIn";

// Reuses the widget's opacity effect: a second effect would replace (and
// delete) the first, breaking any animation still bound to it.
QGraphicsOpacityEffect* opacity_effect_of(QWidget& widget)
{
    if (auto* existing = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect()))
        return existing;
    auto* effect = new QGraphicsOpacityEffect(&widget);
    widget.setGraphicsEffect(effect);
    return effect;
}

} // namespace

void fade_in_widget(QWidget* widget, int duration_ms)
{
    if (!widget)
        return;
    if (auto* previous = widget->findChild<QPropertyAnimation*>(kFadeName, Qt::FindDirectChildrenOnly)) {
        // Stopping deletes it only later; unnamed, the next fade will not find it again.
        previous->setObjectName(QString());
        previous->stop();
    }
    QGraphicsOpacityEffect* effect = opacity_effect_of(*widget);
    if (duration_ms <= 0) {
        effect->setOpacity(1.0);
        widget->show();
        return;
    }
    // Transparent before showing, so the first frame does not flash opaque.
    effect->setOpacity(0.0);
    widget->show();

    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setObjectName(kFadeName);
    animation->setDuration(duration_ms);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

BreathingIndicator::BreathingIndicator(QWidget* target, double min_opacity, double max_opacity, int duration_ms)
    : QObject(target), animation_(new QPropertyAnimation(this))
{
    min_opacity = std::clamp(min_opacity, 0.0, 1.0);
    max_opacity = std::clamp(max_opacity, 0.0, 1.0);

    animation_->setPropertyName("opacity");
    // A zero duration would make an endless animation finish every tick.
    animation_->setDuration(std::max(1, duration_ms));
    animation_->setStartValue(max_opacity);
    animation_->setKeyValueAt(0.5, min_opacity);
    animation_->setEndValue(max_opacity);
    animation_->setEasingCurve(QEasingCurve::InOutSine);
    animation_->setLoopCount(-1);
    if (!target)
        return;

    effect_ = opacity_effect_of(*target);
    animation_->setTargetObject(effect_);
    animation_->start();
}

void BreathingIndicator::stop()
{
    animation_->stop();
    if (effect_)
        effect_->setOpacity(1.0);
}

bool BreathingIndicator::is_running() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

QGraphicsOpacityEffect* BreathingIndicator::effect() const
{
    return effect_;
}

int BreathingIndicator::duration_ms() const
{
    return animation_->duration();
}

} // namespace qv
