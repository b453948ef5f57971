/*
 * Shows a mode's zones as text lines with thin bars under a fixed title. The constructor builds
 * the title and an empty layout once; show_mode then puts a single container widget, rows_, into
 * that layout and replaces it whole on each call. As labels and bars are children of that
 * container, deleting it removes the entire old list.
 */
#include "ui/analytics/zone_utilisation_card.h"

#include "modes/mode_analytics.h"
#include "ui/widgets/qt_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace qv {

ZoneUtilisationCard::ZoneUtilisationCard(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("card"));
    setMinimumWidth(340);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Top Zone Dwell & Capacity Utilization"), this);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setStyleSheet(QStringLiteral("QLabel { font-size: 14px; font-weight: 800; }"));
    column->addWidget(title);
    rows_layout_ = new QVBoxLayout;
    column->addLayout(rows_layout_);
    // The stretch comes after rows_layout_, so rows added later stay at the top of a tall card.
    column->addStretch(1);
}

void ZoneUtilisationCard::show_mode(std::string_view mode_id)
{
    // Deleting a widget also takes it out of its layout, so rows_layout_ holds one container at a
    // time. On the first call rows_ is null and the delete does nothing.
    delete rows_; // the previous mode's rows (a child of this card)
    rows_ = new QWidget(this);
    auto* list = new QVBoxLayout(rows_);
    list->setContentsMargins(0, 6, 0, 0);
    list->setSpacing(10);
    for (const ZoneUtilisation& zone : mode_zones(mode_id)) {
        auto* header = new QHBoxLayout;
        auto* name = new QLabel(to_qstring(zone.name), rows_);
        // Strong and muted text of the theme: dark slate on white cards, light on dark ones.
        name->setObjectName(QStringLiteral("statValue"));
        name->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));
        auto* note = new QLabel(to_qstring(zone.note), rows_);
        note->setObjectName(QStringLiteral("mutedTitle"));
        header->addWidget(name, 1);
        header->addWidget(note, 0, Qt::AlignRight);
        auto* bar = new QProgressBar(rows_);
        // The range must be in place before the value: QProgressBar ignores a value outside it, so
        // a zone's percent has to lie within 0 to 100.
        bar->setRange(0, 100);
        bar->setValue(zone.percent);
        bar->setTextVisible(false);
        bar->setFixedHeight(7);
        // A translucent slate track: pale on the white theme's cards, dim on the dark theme's.
        bar->setStyleSheet(QStringLiteral("QProgressBar { background-color: rgba(148, 163, 184, 0.2); border: none;"
                                          " border-radius: 3px; }"
                                          " QProgressBar::chunk { background-color: #2563EB; border-radius: 3px; }"));
        list->addLayout(header);
        list->addWidget(bar);
    }
    rows_layout_->addWidget(rows_);
}

QList<QProgressBar*> ZoneUtilisationCard::bars() const
{
    // Before the first show_mode there is no container and the list is empty. Otherwise the order
    // is that in which show_mode created the bars.
    return rows_ ? rows_->findChildren<QProgressBar*>() : QList<QProgressBar*>();
}

} // namespace qv
