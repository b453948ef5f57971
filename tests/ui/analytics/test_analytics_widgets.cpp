// The analytics page's parts on their own: the key-figure card's trend pill,
// the painted hourly chart and the numeric table item.

#include "ui/analytics/analytics_kpi_card.h"
#include "ui/analytics/hourly_activity_chart.h"
#include "ui/widgets/numeric_table_item.h"

#include <QImage>
#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace qv::test {
namespace {

// One trend text with the two colours its pill must take: green for good news, red for bad, blue
// for neutral.
struct PillCase {
    const char* trend;
    const char* background;
    const char* text;
};

class TrendPillTest : public ::testing::TestWithParam<PillCase> {};

TEST_P(TrendPillTest, ColoursFollowTheTrendWords)
{
    const PillCase& c = GetParam();
    AnalyticsKpiCard card(QStringLiteral("#2563EB"));
    // The arrows are multi-byte characters, so the text has to be decoded as UTF-8 here and in the
    // comparison below.
    card.set_data("Title", "1", QString::fromUtf8(c.trend));
    EXPECT_EQ(card.trend(), QString::fromUtf8(c.trend));
    EXPECT_TRUE(card.trend_pill()->styleSheet().contains(QLatin1String(c.background))) << c.trend;
    // In each case the text colour differs from the background, so a "background-color" entry
    // cannot satisfy this check by accident.
    EXPECT_TRUE(card.trend_pill()->styleSheet().contains(QStringLiteral("color: %1").arg(QLatin1String(c.text))))
        << c.trend;
}

// Words decide as well as arrows. "100% staffed" and "High engagement" are green and "Zone Breach"
// and "Stall Loiter" red without an arrow, while "0 intrusions" and "Enforced" match neither side
// and stay blue.
INSTANTIATE_TEST_SUITE_P(Trends, TrendPillTest,
                         ::testing::Values(PillCase{"100% staffed", "#DCFCE7", "#166534"},
                                           PillCase{"0 intrusions", "#EFF6FF", "#1D4ED8"},
                                           PillCase{"▲ Under 3 min", "#DCFCE7", "#166534"},
                                           PillCase{"▲ +18% vs avg", "#DCFCE7", "#166534"},
                                           PillCase{"▼ 3% down", "#FEE2E2", "#991B1B"},
                                           PillCase{"Zone Breach", "#FEE2E2", "#991B1B"},
                                           PillCase{"Stall Loiter", "#FEE2E2", "#991B1B"},
                                           PillCase{"High engagement", "#DCFCE7", "#166534"},
                                           PillCase{"Enforced", "#EFF6FF", "#1D4ED8"}),
                         [](const auto& info) {
                             // The trend's letters and digits name the case.
                             std::string name;
                             // GoogleTest wants unique names without spaces or signs, so "▲ +18%
                             // vs avg" becomes "18vsavg". The cast matters because isalnum is
                             // undefined for negative values, which the arrow's bytes are where
                             // char is signed.
                             for (const char c : std::string(info.param.trend))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

TEST(AnalyticsKpiCardTest, AnEmptyTrendKeepsThePillAndTheTitleShowsInUpperCase)
{
    AnalyticsKpiCard card(QStringLiteral("#7C3AED"));
    EXPECT_EQ(card.objectName(), "statCard");
    EXPECT_TRUE(card.styleSheet().contains("border-left: 5px solid #7C3AED"));
    card.set_data("Total Footfall (Today)", "430", "▼ Breach");
    const QString red = card.trend_pill()->styleSheet();
    // A null trend leaves both the old trend text and the red pill in place, while title and value
    // still change.
    card.set_data("Next", "431", QString());
    EXPECT_EQ(card.title(), "Next");
    EXPECT_EQ(card.value(), "431");
    EXPECT_EQ(card.trend(), "▼ Breach");
    EXPECT_EQ(card.trend_pill()->styleSheet(), red);
    // Only the label is in upper case; title() gives back the text as it was set.
    EXPECT_EQ(card.findChild<QLabel*>("mutedTitle")->text(), "NEXT");
}

// Labels the values with consecutive hours from 08:00, padded to two digits, so twelve values run
// to 19:00.
std::vector<HourlyActivityChart::Bar> bars_of(const std::vector<int>& values)
{
    std::vector<HourlyActivityChart::Bar> bars;
    int hour = 8;
    for (const int value : values)
        bars.emplace_back(QStringLiteral("%1:00").arg(hour++, 2, 10, QLatin1Char('0')), value);
    return bars;
}

// Bar values with the axis top, the three grid lines and the index of the highest bar expected for
// them.
struct ScaleCase {
    std::vector<int> values;
    int scale;
    std::array<int, 3> grid;
    int peak;
};

class ChartScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ChartScaleTest, RoundsUpToTwentyAndFindsTheFirstPeak)
{
    const ScaleCase& c = GetParam();
    HourlyActivityChart chart;
    chart.set_data(bars_of(c.values), QColor("#4F46E5"));
    EXPECT_EQ(HourlyActivityChart::scale_max(chart.bars()), c.scale);
    // The grid is worked out from the expected scale, not the chart's own, so a wrong scale does
    // not also fail this line.
    EXPECT_EQ(HourlyActivityChart::grid_values(c.scale), c.grid);
    EXPECT_EQ(chart.peak_index(), c.peak);
}

// The highest value goes up to the next multiple of 20: 175 gives 180, while 160 is one already
// and stays. All zeros give 10, so the scale is never 0 there. Grid lines are whole-number thirds,
// such as 160 / 3 = 53 and 320 / 3 = 106. Of two equal peaks the first wins, and a negative value
// does not disturb the scale.
INSTANTIATE_TEST_SUITE_P(
    Scales, ChartScaleTest,
    ::testing::Values(ScaleCase{{55, 110, 145, 160, 140, 155, 175, 165, 150, 130, 95, 65}, 180, {60, 120, 180}, 6},
                      ScaleCase{{20, 160, 30, 160}, 160, {53, 106, 160}, 1}, ScaleCase{{0, 0, 0}, 10, {3, 6, 10}, 0},
                      ScaleCase{{3}, 20, {6, 13, 20}, 0}, ScaleCase{{-5, 21}, 40, {13, 26, 40}, 1}),
    [](const auto& info) { return "ScaleOf" + std::to_string(info.param.scale) + "_" + std::to_string(info.index); });

TEST(HourlyActivityChartTest, BarsFillTheirSlotsAndThePeakIsPaintedAmber)
{
    HourlyActivityChart chart;
    chart.set_data(bars_of({90, 180, 45, 180}), QColor("#2563EB"));
    chart.resize(455, 200); // plot 400 x 148: slots of 100 px
    // A bar takes 55% of its slot and is centred in it: 35 px left margin, one slot of 100, then
    // (100 - 55) / 2 = 22.5. The value 180 is the scale's top and fills all 148 px, so 90 gets 74.
    const QRectF peak = chart.bar_rect(1, chart.size());
    EXPECT_DOUBLE_EQ(peak.width(), 55.0);
    EXPECT_DOUBLE_EQ(peak.left(), 35 + 100 + 22.5);
    EXPECT_DOUBLE_EQ(peak.height(), 148.0);
    EXPECT_DOUBLE_EQ(chart.bar_rect(0, chart.size()).height(), 74.0);
    // Four bars have indexes 0 to 3; an index past the end gives a null rectangle.
    EXPECT_TRUE(chart.bar_rect(4, chart.size()).isNull());

    // grab() paints the widget without showing it. The bar rectangles are in widget coordinates,
    // which match the image's pixels at a device pixel ratio of 1.
    const QImage image = chart.grab().toImage();
    const QPoint middle_of_peak = peak.center().toPoint();
    const QColor painted = image.pixelColor(middle_of_peak);
    EXPECT_GT(painted.red(), 200) << "amber, not the primary blue";
    EXPECT_LT(painted.blue(), 60);
    const QColor plain = image.pixelColor(chart.bar_rect(0, chart.size()).center().toPoint());
    EXPECT_GT(plain.blue(), plain.red()) << "the other bars are blue";
}

TEST(HourlyActivityChartTest, NarrowSlotsKeepSixPixelBarsAndTinyWidgetsPaintNothing)
{
    HourlyActivityChart chart;
    EXPECT_GE(chart.minimumHeight(), 150);
    chart.set_data(bars_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), QColor("#2563EB"));
    // 55% of a 5 px slot would be 2.75 px, so the six-pixel minimum takes over.
    chart.resize(35 + 20 + 60, 200); // 5 px slots
    EXPECT_DOUBLE_EQ(chart.bar_rect(0, chart.size()).width(), 6.0);
    // Qt holds the height at the widget's minimum, so it is the width that leaves no room: 40 px
    // is less than the 55 px of side margins. Painting must still cope with the null rectangle.
    chart.resize(40, 40);
    EXPECT_TRUE(chart.bar_rect(0, chart.size()).isNull());
    chart.grab();
    chart.set_data({}, QColor("#2563EB"));
    // With no bars there is no peak, and the grab below checks that painting copes with index -1.
    EXPECT_EQ(chart.peak_index(), -1);
    chart.resize(400, 200);
    chart.grab();
}

TEST(NumericTableWidgetItemTest, SortsByValueAgainstNumbersAndByTextOtherwise)
{
    QTableWidget table(4, 1);
    // Sorted as text, "1h 00m 00s" and "25h 00m 00s" would come before "9m 05s"; the seconds put
    // 545 ahead of 3600 and 90000. The table takes ownership of the items.
    table.setItem(0, 0, new NumericTableWidgetItem("1h 00m 00s", 3600));
    table.setItem(1, 0, new NumericTableWidgetItem("9m 05s", 545));
    table.setItem(2, 0, new NumericTableWidgetItem("0s", 0));
    table.setItem(3, 0, new NumericTableWidgetItem("25h 00m 00s", 90000));
    table.sortItems(0, Qt::AscendingOrder);
    QStringList texts;
    for (int row = 0; row < 4; ++row)
        texts << table.item(row, 0)->text();
    EXPECT_EQ(texts, (QStringList{"0s", "9m 05s", "1h 00m 00s", "25h 00m 00s"}));

    // Against a plain item the text decides, whatever the number.
    EXPECT_TRUE(NumericTableWidgetItem("0", 99) < QTableWidgetItem("1"));
    EXPECT_FALSE(NumericTableWidgetItem("b", 1) < QTableWidgetItem("a"));
}

} // namespace
} // namespace qv::test
