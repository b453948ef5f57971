// The fade-in and the breathing pulse, run on the real animation timer.

#include "ui/shell/animations.h"

#include <QElapsedTimer>
#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace qv::test {
namespace {

// Null means either no effect at all or an effect of another class, so a blur left in place by the
// fade shows up here as null.
QGraphicsOpacityEffect* opacity_effect(QWidget& widget)
{
    return qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
}

// Only direct children are searched, so an animation is counted when its parent is the widget
// itself and missed when it hangs on the effect or on a nested widget.
QList<QPropertyAnimation*> animations_on(QWidget& widget)
{
    return widget.findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly);
}

// Stopped animations stay children until they are deleted, so this can be smaller than the size of
// animations_on().
qsizetype running_animations_on(QWidget& widget)
{
    const auto all = animations_on(widget);
    return std::count_if(all.begin(), all.end(),
                         [](const QPropertyAnimation* a) { return a->state() == QAbstractAnimation::Running; });
}

// ---- Fade-in ----

enum class Prior { None, Opacity, Blur };

class FadeIn : public testing::TestWithParam<Prior> {};

TEST_P(FadeIn, ShowsTheWidgetAndEndsOpaqueOnOneOpacityEffect)
{
    QWidget widget;
    widget.resize(60, 40);
    // Qt deletes the old effect when a widget gets a new one. A QPointer turns null at that
    // moment, so the comparison below passes only if the very same effect object survived.
    QPointer<QGraphicsEffect> prior;
    if (GetParam() == Prior::Opacity) {
        auto* effect = new QGraphicsOpacityEffect(&widget);
        effect->setOpacity(0.5);
        widget.setGraphicsEffect(effect);
        prior = effect;
    } else if (GetParam() == Prior::Blur) {
        auto* effect = new QGraphicsBlurEffect(&widget);
        widget.setGraphicsEffect(effect);
        prior = effect;
    }

    fade_in_widget(&widget, 80);
    QGraphicsOpacityEffect* effect = opacity_effect(widget);
    ASSERT_NE(effect, nullptr);
    if (GetParam() == Prior::Opacity) {
        EXPECT_EQ(effect, prior.data());
    }
    EXPECT_TRUE(widget.isVisible());
    // Read before the event loop runs again, so the value is still at the start of the fade. In
    // the Opacity case the effect stood at 0.5, which shows that the fade resets it first.
    EXPECT_LT(effect->opacity(), 0.05);
    EXPECT_EQ(running_animations_on(widget), 1);

    // qWaitFor() runs the event loop that drives the animation and returns as soon as the
    // condition holds; the 3000 ms are only an upper limit for an 80 ms fade.
    EXPECT_TRUE(QTest::qWaitFor([&] { return effect->opacity() == 1.0; }, 3000)) << effect->opacity();
    // Finished fades delete themselves; the effect stays, still the only one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return animations_on(widget).isEmpty(); }, 3000));
    EXPECT_EQ(widget.graphicsEffect(), effect);
}

INSTANTIATE_TEST_SUITE_P(PriorEffects, FadeIn, testing::Values(Prior::None, Prior::Opacity, Prior::Blur));

TEST(FadeInTwice, TheSecondFadeTakesOverFromTheFirst)
{
    QWidget widget;
    fade_in_widget(&widget, 400);
    QGraphicsOpacityEffect* effect = opacity_effect(widget);
    ASSERT_NE(effect, nullptr);
    // The first fade must be well under way, otherwise the drop to 0.0 checked below could not be
    // told from a fade that had barely begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return effect->opacity() > 0.2; }, 3000));

    fade_in_widget(&widget, 400);
    EXPECT_EQ(opacity_effect(widget), effect);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.0);
    // Exactly one animation may run at once, but the replaced one may still be a child awaiting
    // deletion. That is why the total count is waited for and the running count is not.
    EXPECT_EQ(running_animations_on(widget), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return animations_on(widget).size() == 1; }, 3000));

    EXPECT_TRUE(QTest::qWaitFor([&] { return effect->opacity() == 1.0; }, 3000)) << effect->opacity();
}

TEST(FadeInEdges, NoDurationShowsOpaqueAtOnceAndANullWidgetIsIgnored)
{
    // These two calls pass by returning without a crash, once with the default duration and once
    // with zero.
    fade_in_widget(nullptr);
    fade_in_widget(nullptr, 0);

    QWidget widget;
    fade_in_widget(&widget, 400);
    // A 400 ms fade has to be running here, so that the call with zero duration has something to
    // cancel.
    ASSERT_EQ(running_animations_on(widget), 1);
    fade_in_widget(&widget, 0);
    EXPECT_TRUE(widget.isVisible());
    EXPECT_EQ(running_animations_on(widget), 0);
    // An animation left alive would write a partial opacity during these 60 ms and fail the last
    // check.
    QTest::qWait(60);
    EXPECT_DOUBLE_EQ(opacity_effect(widget)->opacity(), 1.0);
}

// ---- Breathing ----

struct BreathCase {
    double min_opacity;
    double max_opacity;
    // These differ from the requested bounds only when those leave 0 to 1: a request of -0.5 to
    // 1.5 is expected to stay within 0.0 and 1.0.
    double low;   // the range it should keep to
    double high;
};

class Breathing : public testing::TestWithParam<BreathCase> {};

TEST_P(Breathing, PulsesWithinItsRangeAndLoops)
{
    const BreathCase c = GetParam();
    QWidget widget;
    widget.show();
    // Not deleted here: the indicator goes away with its target widget, as BreathingOwnership
    // checks.
    auto* pulse = new BreathingIndicator(&widget, c.min_opacity, c.max_opacity, 200);
    ASSERT_NE(pulse->effect(), nullptr);
    EXPECT_TRUE(pulse->is_running());
    EXPECT_EQ(pulse->duration_ms(), 200);
    // Qt takes a loop count of -1 as looping until stopped.
    EXPECT_EQ(pulse->animation()->loopCount(), -1);

    // Sample until it has dipped, come back and started another cycle; a busy
    // machine only makes that take longer.
    const double range = c.high - c.low;
    // Both start at the opposite end of the scale, so the first sample can replace them.
    double lowest = 1.0;
    double highest = 0.0;
    // For 0.2 to 0.8 the range is 0.6, so the lowest sample must fall below 0.5 and the highest
    // must rise above 0.65. Loops count from zero, so a current loop of 1 means the second cycle
    // has begun.
    const auto seen_a_cycle = [&] {
        return lowest < c.high - range / 2 && highest > c.high - range / 4 && pulse->animation()->currentLoop() >= 1;
    };
    QElapsedTimer clock;
    clock.start();
    while (!seen_a_cycle() && clock.elapsed() < 5000) {
        QTest::qWait(5);
        const double opacity = pulse->effect()->opacity();
        EXPECT_GE(opacity, c.low - 1e-9);
        EXPECT_LE(opacity, c.high + 1e-9);
        lowest = std::min(lowest, opacity);
        highest = std::max(highest, opacity);
    }
    EXPECT_TRUE(seen_a_cycle()) << "lowest " << lowest << ", highest " << highest;
    EXPECT_TRUE(pulse->is_running());
}

INSTANTIATE_TEST_SUITE_P(Ranges, Breathing,
                         testing::Values(BreathCase{0.35, 1.0, 0.35, 1.0}, BreathCase{0.2, 0.8, 0.2, 0.8},
                                         BreathCase{-0.5, 1.5, 0.0, 1.0}));

TEST(BreathingStop, LeavesTheTargetOpaqueAndStill)
{
    QWidget widget;
    widget.show();
    auto* pulse = new BreathingIndicator(&widget, 0.35, 1.0, 300);
    // Stopping at full opacity would prove nothing, so the pulse must first have dimmed the
    // target.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pulse->effect()->opacity() < 0.9; }, 3000));

    pulse->stop();
    EXPECT_FALSE(pulse->is_running());
    EXPECT_DOUBLE_EQ(pulse->effect()->opacity(), 1.0);
    // Long enough within a 300 ms pulse for an animation that is still running to move the opacity
    // off 1.0.
    QTest::qWait(80);
    EXPECT_DOUBLE_EQ(pulse->effect()->opacity(), 1.0);
}

TEST(BreathingOwnership, ReusesTheEffectAndLivesAsLongAsTheTarget)
{
    auto widget = std::make_unique<QWidget>();
    auto* effect = new QGraphicsOpacityEffect(widget.get());
    widget->setGraphicsEffect(effect);

    QPointer<BreathingIndicator> pulse = new BreathingIndicator(widget.get());
    EXPECT_EQ(pulse->effect(), effect);
    EXPECT_EQ(widget->graphicsEffect(), effect);
    EXPECT_EQ(pulse->duration_ms(), 1200);

    widget.reset();
    EXPECT_TRUE(pulse.isNull());

    // With no target there is no widget to own it, so it can live on the stack; stop() must also
    // cope with having nothing to animate.
    BreathingIndicator without_target(nullptr);
    EXPECT_FALSE(without_target.is_running());
    without_target.stop();
}

} // namespace
} // namespace qv::test
