/*
 * Draws one bar per hour, scaled to a rounded-up maximum. set_data stores the bars, finds the peak
 * once and asks for a repaint; paintEvent then reads that state and draws grid, baseline, bars and
 * labels, in that order, so the bars cover the grid lines. Painting and bar_rect share plot_area
 * and scale_max, so a caller asking for a bar's place gets the rectangle that is painted. With no
 * bars, or a widget no larger than its margins, nothing is drawn.
 */
#include "ui/analytics/hourly_activity_chart.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qv {
namespace {

// Text and rule colours. The light set sits on white cards; the dark theme's
// cards are dark grey, where the light set's slate labels would fade out.
struct ChartInk {
    QColor grid;
    QColor axis_label;
    QColor baseline;
    QColor hour_label;
};

// Called on each paint, so a changed palette takes effect at the next repaint without any stored
// colours to refresh. Qt's lightness runs from 0 to 255, and the test splits it at the middle.
ChartInk ink_for(const QWidget& widget)
{
    // The theme sets the text colour: light text means a dark surface.
    const bool dark_surface = widget.palette().color(QPalette::WindowText).lightness() > 128;
    if (dark_surface)
        return {QColor("#4B5263"), QColor("#94A3B8"), QColor("#5C6370"), QColor("#ABB2BF")};
    return {QColor("#E2E8F0"), QColor("#94A3B8"), QColor("#CBD5E1"), QColor("#64748B")};
}

// "08:00" when it fits its slot, else the hour alone ("08"), so that
// neighbouring labels never run into each other on a narrow chart.
QString hour_text(const QString& label, const QFontMetrics& metrics, double slot)
{
    // The 4 pixels keep a gap between neighbours: in a 40-pixel slot a label may be at most 36
    // wide. A label with no colon, or with one at the very start, comes back whole even when it is
    // too wide.
    if (metrics.horizontalAdvance(label) <= slot - 4)
        return label;
    const qsizetype colon = label.indexOf(QLatin1Char(':'));
    return colon > 0 ? label.left(colon) : label;
}

QRectF plot_area(const QSize& size)
{
    return QRectF(HourlyActivityChart::kLeftMargin, HourlyActivityChart::kTopMargin,
                  size.width() - HourlyActivityChart::kLeftMargin - HourlyActivityChart::kRightMargin,
                  size.height() - HourlyActivityChart::kTopMargin - HourlyActivityChart::kBottomMargin);
}

} // namespace

HourlyActivityChart::HourlyActivityChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("hourlyActivityChart"));
    setMinimumHeight(150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void HourlyActivityChart::set_data(std::vector<Bar> bars, const QColor& primary)
{
    bars_ = std::move(bars);
    primary_ = primary;
    // Starting from -1 keeps the "no data" answer for an empty list. The strict comparison keeps
    // the first of equal values: 3, 9, 9 gives index 1, and all zeros give index 0.
    peak_index_ = -1;
    for (int i = 0; i < static_cast<int>(bars_.size()); ++i)
        if (peak_index_ < 0 ||
            bars_[static_cast<std::size_t>(i)].second > bars_[static_cast<std::size_t>(peak_index_)].second)
            peak_index_ = i;
    update();
}

int HourlyActivityChart::scale_max(const std::vector<Bar>& bars)
{
    int greatest = 0;
    for (const Bar& bar : bars)
        greatest = std::max(greatest, bar.second);
    // Integer division does the rounding: 41 gives 60 / 20 * 20 = 60, while 40 gives 59 / 20 = 2
    // and stays 40. Without a positive value this is 0, and the floor of 10 below keeps callers
    // from dividing by zero.
    const int rounded = (greatest + 19) / 20 * 20;
    return std::max(rounded, 10);
}

std::array<int, 3> HourlyActivityChart::grid_values(int scale)
{
    // Multiplying before dividing loses less: a scale of 20 gives 6, 13 and 20, where dividing
    // first would give 12 in the middle. paintEvent places each line by its rounded value, so line
    // and label agree.
    return {scale * 1 / 3, scale * 2 / 3, scale};
}

QRectF HourlyActivityChart::bar_rect(int index, const QSize& size) const
{
    const QRectF plot = plot_area(size);
    if (plot.width() <= 0 || plot.height() <= 0 || bars_.empty() || index < 0 ||
        index >= static_cast<int>(bars_.size()))
        return {};
    const double slot = plot.width() / static_cast<double>(bars_.size());
    // With ten bars on a plot 300 wide the slot is 30 and the bar 16.5, leaving 6.75 free on
    // either side. The minimum of 6 keeps bars visible when slots get narrow.
    const double width = std::max(6.0, slot * 0.55);
    // A negative value gets a bar of no height instead of one reaching below the baseline.
    const int value = std::max(0, bars_[static_cast<std::size_t>(index)].second);
    const double height = static_cast<double>(value) / scale_max(bars_) * plot.height();
    const double left = plot.left() + slot * index + (slot - width) / 2;
    return QRectF(left, plot.bottom() - height, width, height);
}

void HourlyActivityChart::paintEvent(QPaintEvent*)
{
    const QRectF plot = plot_area(size());
    if (plot.width() <= 0 || plot.height() <= 0 || bars_.empty())
        return;
    const ChartInk ink = ink_for(*this);
    const int scale = scale_max(bars_);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont axis_font = font();
    axis_font.setPointSize(9);
    painter.setFont(axis_font);

    for (const int value : grid_values(scale)) {
        const double y = plot.bottom() - static_cast<double>(value) / scale * plot.height();
        painter.setPen(QPen(ink.grid, 1, Qt::DashLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(ink.axis_label);
        painter.drawText(QRectF(0, y - 8, kLeftMargin - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(value));
    }
    painter.setPen(QPen(ink.baseline, 1));
    painter.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));

    const double slot = plot.width() / static_cast<double>(bars_.size());
    for (int i = 0; i < static_cast<int>(bars_.size()); ++i) {
        const QRectF bar = bar_rect(i, size());
        const bool peak = i == peak_index_;
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
        fill.setColorAt(0, peak ? QColor("#F59E0B") : primary_);
        fill.setColorAt(1, peak ? QColor("#D97706") : primary_.darker(115));
        QPainterPath path;
        path.addRoundedRect(bar, 4, 4);
        painter.fillPath(path, fill);

        const QRectF column(plot.left() + slot * i, 0, slot, height());
        if (peak) {
            QFont bold = axis_font;
            bold.setBold(true);
            painter.setFont(bold);
            painter.setPen(QColor("#D97706"));
            // A bar at full scale has its top at kTopMargin, 24, so its value occupies 6 to 22 and
            // still fits inside the widget.
            painter.drawText(QRectF(column.left(), bar.top() - 18, slot, 16), Qt::AlignHCenter | Qt::AlignBottom,
                             QString::number(bars_[static_cast<std::size_t>(i)].second));
            // Without this the hour labels from the peak onwards would be bold, and hour_text
            // would measure them with the bold font's metrics.
            painter.setFont(axis_font);
        }
        painter.setPen(ink.hour_label);
        painter.drawText(QRectF(column.left(), plot.bottom() + 4, slot, kBottomMargin - 6),
                         Qt::AlignHCenter | Qt::AlignTop,
                         hour_text(bars_[static_cast<std::size_t>(i)].first, painter.fontMetrics(), slot));
    }
}

} // namespace qv
