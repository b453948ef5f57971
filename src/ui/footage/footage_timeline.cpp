/*
 * Lays out a row of hour labels above a slider whose value is the second of the day, so a position
 * needs no conversion between the slider and its readers. The slider comes from a free function,
 * which gives another window the same range, steps and look.
 */
#include "ui/footage/footage_timeline.h"

#include "storage/footage_clips.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qv {

QSlider* make_timeline_slider(QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QStringLiteral("footageTimelineSlider"));
    slider->setRange(0, kLastSecondOfDay);
    slider->setSingleStep(1);
    // A page step is ten minutes.
    slider->setPageStep(600);
    slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 8px; background: #1E293B; border-radius: 4px; }"
        "QSlider::sub-page:horizontal { background: #2563EB; border-radius: 4px; }"
        "QSlider::handle:horizontal { background: #F8FAFC; border: 2px solid #2563EB; width: 14px;"
        " margin: -5px 0; border-radius: 7px; }"));
    return slider;
}

FootageTimeline::FootageTimeline(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* markers = new QHBoxLayout();
    markers->setContentsMargins(0, 0, 0, 0);
    for (int hour = 0; hour <= 24; hour += 2) {
        // Padded to two digits: 8 gives "08:00".
        auto* marker = new QLabel(QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')), this);
        marker->setObjectName(QStringLiteral("footageHourMarker"));
        // The outer labels align with the slider's ends, the others sit centred in equal shares of
        // the width.
        marker->setAlignment(hour == 0 ? Qt::AlignLeft : hour == 24 ? Qt::AlignRight : Qt::AlignHCenter);
        marker->setStyleSheet(QStringLiteral("color: #64748B; font-size: 10px;"));
        markers->addWidget(marker, 1);
    }
    column->addLayout(markers);
    slider_ = make_timeline_slider(this);
    column->addWidget(slider_);
}

} // namespace qv
