#pragma once
// Two small opacity animations: a one-off fade-in for widgets that appear,
// and a slow endless "breathing" pulse for live indicators.
//
// Both drive a QGraphicsOpacityEffect on the widget. A widget holds one
// graphics effect at a time, so another kind of effect (a shadow, a blur) is
// replaced by the opacity effect.

#include <QObject>
#include <QGraphicsOpacityEffect> // complete type for the QPointer member
#include <QPointer>


class QPropertyAnimation;
class QWidget;

namespace qv {

// Shows the widget and fades it from transparent to opaque (OutCubic). A fade
// already running on the widget is stopped first, so only one drives the
// opacity. A null widget is ignored; a duration of zero or less shows it
// opaque at once.
void fade_in_widget(QWidget* widget, int duration_ms = 250);

// Pulses the target's opacity max -> min -> max (InOutSine) until stopped.
// Starts on construction. Parented to the target, so it lives as long as the
// target does. Opacities are clamped to [0, 1].
class BreathingIndicator : public QObject {
    Q_OBJECT

public:
    explicit BreathingIndicator(QWidget* target, double min_opacity = 0.35, double max_opacity = 1.0,
                                int duration_ms = 1200);

    // Ends the pulse and leaves the target fully opaque.
    void stop();

    bool is_running() const;
    int duration_ms() const;
    QGraphicsOpacityEffect* effect() const;
    const QPropertyAnimation* animation() const { return animation_; }

private:
    QPointer<QGraphicsOpacityEffect> effect_;   // owned by the target
    QPropertyAnimation* animation_ = nullptr;   // child of this
};

} // namespace qv
