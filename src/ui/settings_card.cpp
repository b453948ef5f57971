/*
 * Builds the common pieces of a settings page: a scrolling column, titled cards to put in it, a
 * form inside a card, and a coloured status line. The functions keep no state, and Qt parents own
 * the widgets. A new card is not placed in any layout here, so the caller adds card.frame to its
 * column.
 */
#include "ui/settings_card.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

// Fills the page with the scroll area and hands the inner layout back through column, which must
// not be null.
QScrollArea* make_settings_scroll(QWidget* page, QVBoxLayout** column)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width instead of staying at its own size.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(2, 2, 10, 2);
    (*column)->setSpacing(14);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return scroll;
}

SettingsCard make_settings_card(const QString& title, const QString& subtitle, QWidget* parent)
{
    SettingsCard card;
    card.frame = new QFrame(parent);
    card.frame->setObjectName(QStringLiteral("settingsCard"));
    card.body = new QVBoxLayout(card.frame);
    card.body->setContentsMargins(16, 16, 16, 16);
    card.body->setSpacing(12);
    auto* heading = new QLabel(title, card.frame);
    heading->setObjectName(QStringLiteral("cardTitle"));
    heading->setStyleSheet(QStringLiteral("QLabel { font-size: 14px; font-weight: 800; }"));
    card.body->addWidget(heading);
    // Without a subtitle no label is made, so no empty row adds spacing.
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, card.frame);
        sub->setObjectName(QStringLiteral("mutedTitle"));
        sub->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; }"));
        sub->setWordWrap(true);
        card.body->addWidget(sub);
    }
    auto* divider = new QFrame(card.frame);
    divider->setObjectName(QStringLiteral("settingsDivider"));
    divider->setFixedHeight(1);
    card.body->addWidget(divider);
    return card;
}

QFormLayout* add_settings_form(SettingsCard& card)
{
    // Made without a parent because addLayout() below takes ownership.
    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(10);
    card.body->addLayout(form);
    return form;
}

void set_status_text(QLabel* label, const QString& text, const QString& colour, bool bold)
{
    label->setText(text);
    // Replaces the label's whole style sheet, so a colour from an earlier status does not linger.
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: %2; }").arg(colour, bold ? "bold" : "normal"));
}

} // namespace qv
