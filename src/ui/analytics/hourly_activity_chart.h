#pragma once
// HourlyActivityChart: the analytics page's painted bar chart of activity per
// hour. Bars in the primary colour, the first highest bar in amber with its
// value above it, three dashed grid lines with their values at the left.
// User-interface thread only.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <utility>
#include <vector>

namespace qv {

class HourlyActivityChart : public QWidget
{
    Q_OBJECT

public:
    using Bar = std::pair<QString, int>; // hour label, value

    static constexpr int kTopMargin = 24;
    static constexpr int kBottomMargin = 28;
    static constexpr int kLeftMargin = 35;
    static constexpr int kRightMargin = 20;

    explicit HourlyActivityChart(QWidget* parent = nullptr);

    // Replaces the bars and the colour, finds the peak and repaints.
    void set_data(std::vector<Bar> bars, const QColor& primary);

    const std::vector<Bar>& bars() const { return bars_; }
    QColor primary_colour() const { return primary_; }
    int peak_index() const { return peak_index_; } // -1 without data

    // The greatest value rounded up to a multiple of 20, at least 10.
    static int scale_max(const std::vector<Bar>& bars);
    // The values of the three grid lines for a scale.
    static std::array<int, 3> grid_values(int scale);
    // Where bar i is drawn in a widget of the given size (empty when nothing is drawn).
    QRectF bar_rect(int index, const QSize& size) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Bar> bars_;
    QColor primary_{QStringLiteral("#2563EB")};
    int peak_index_ = -1;
};

} // namespace qv
