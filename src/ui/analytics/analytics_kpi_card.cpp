#include "ui/analytics/analytics_kpi_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qv {

AnalyticsKpiCard::AnalyticsKpiCard(const QString& accent_colour, QWidget* parent) : QFrame(parent)
{
    // The theme draws the card; the accent edge is this card's own. The title
    // and value take the theme's muted and strong text colours, so they stay
    // readable on the dark theme's cards.
    setObjectName(QStringLiteral("statCard"));
    setStyleSheet(QStringLiteral("#statCard { border-left: 5px solid %1; }").arg(accent_colour));

    title_label_ = new QLabel(this);
    title_label_->setObjectName(QStringLiteral("mutedTitle"));
    title_label_->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; font-weight: bold; }"));
    // A narrow card wraps a long title; the pill always shows its whole text.
    title_label_->setWordWrap(true);
    trend_pill_ = new QLabel(this);
    trend_pill_->setObjectName(QStringLiteral("kpiTrendPill"));
    trend_pill_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    value_label_ = new QLabel(this);
    value_label_->setObjectName(QStringLiteral("statValue"));
    value_label_->setStyleSheet(QStringLiteral("QLabel { font-size: 24px; font-weight: 800; }"));

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(title_label_, 1);
    header->addWidget(trend_pill_, 0, Qt::AlignRight | Qt::AlignTop);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 0, 2, 0); // the theme pads the card
    column->addLayout(header);
    column->addWidget(value_label_);
}

AnalyticsKpiCard::PillColours AnalyticsKpiCard::trend_colours(const QString& trend)
{
    for (const char* word : {"▲", "+", "High", "100%"})
        if (trend.contains(QString::fromUtf8(word)))
            return {"#DCFCE7", "#166534"};
    for (const char* word : {"▼", "Breach", "Loiter"})
        if (trend.contains(QString::fromUtf8(word)))
            return {"#FEE2E2", "#991B1B"};
    return {"#EFF6FF", "#1D4ED8"};
}

void AnalyticsKpiCard::set_data(const QString& title, const QString& value, const QString& trend)
{
    title_ = title;
    title_label_->setText(title.toUpper());
    value_label_->setText(value);
    if (trend.isEmpty())
        return;
    const PillColours colours = trend_colours(trend);
    trend_pill_->setText(trend);
    trend_pill_->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; border-radius: 9px;"
                                              " padding: 2px 8px; font-size: 10px; font-weight: 700; }")
                                   .arg(QLatin1String(colours.background), QLatin1String(colours.text)));
}

QString AnalyticsKpiCard::title() const
{
    return title_;
}

QString AnalyticsKpiCard::value() const
{
    return value_label_->text();
}

QString AnalyticsKpiCard::trend() const
{
    return trend_pill_->text();
}

} // namespace qv
