/*
 * Converts speeds and positions for pacing and display, and builds and styles the matching
 * controls.
 */
#include "ui/footage/footage_controls.h"

#include "storage/footage_clips.h"

#include <QComboBox>
#include <QPushButton>
#include <QStringList>

#include <algorithm>

namespace qv {

namespace {

const QString kPlayStyle = QStringLiteral("background: #2563EB; color: white; font-weight: bold; padding: 6px 14px;");
const QString kPauseStyle = QStringLiteral("background: #DC2626; color: white; font-weight: bold; padding: 6px 14px;");

} // namespace

// The speed must be above zero. 0.5 gives 2000 ms and 8.0 gives 125 ms; the floor of 50 takes
// effect above 20.
int playback_interval_ms(double speed) { return std::max(50, static_cast<int>(1000.0 / speed)); }

double speed_from_text(const QString& text)
{
    // Must list the same texts as make_speed_box(): a speed added there alone would play at 1.0.
    static const QStringList known{"0.5x", "1.0x", "2.0x", "4.0x", "8.0x"};
    if (!known.contains(text))
        return 1.0;
    return QString(text).chopped(1).toDouble();
}

void style_play_button(QPushButton* button, bool playing)
{
    button->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    button->setStyleSheet(playing ? kPauseStyle : kPlayStyle);
}

QComboBox* make_speed_box(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("footageSpeedBox"));
    box->addItems({"0.5x", "1.0x", "2.0x", "4.0x", "8.0x"});
    // Index 1 is "1.0x" in the list above.
    box->setCurrentIndex(1);
    return box;
}

QString position_text_of(int seconds) { return QStringLiteral("POSITION: ") + hh_mm_ss(seconds); }

} // namespace qv
