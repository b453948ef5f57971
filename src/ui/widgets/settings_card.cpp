/*
 * Builds the parts of a settings page and returns pointers to widgets that live under their Qt
 * parents. A page gets one scroll area whose column the caller fills with cards. A card is a frame
 * dressed by fill_settings_card, either new or the caller's own widget, and its rows or forms then
 * go into the returned body. The object names set here are what the style rules select, so
 * renaming one drops its colours.
 */
#include "ui/widgets/settings_card.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

QScrollArea* make_settings_scroll(QWidget* page, QVBoxLayout** column)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(2, 2, 10, 2);
    (*column)->setSpacing(14);
    // The column is installed before this call because Qt does not show a content widget whose
    // layout is added after setWidget.
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return scroll;
}

// The frame must have no layout yet: Qt keeps the first one and refuses a second.
QVBoxLayout* fill_settings_card(QFrame* frame, const QString& title, const QString& subtitle)
{
    frame->setObjectName(QStringLiteral("settingsCard"));
    auto* body = new QVBoxLayout(frame);
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(12);
    auto* heading = new QLabel(title, frame);
    heading->setObjectName(QStringLiteral("cardTitle"));
    heading->setStyleSheet(QStringLiteral("QLabel { font-size: 14px; font-weight: 800; }"));
    body->addWidget(heading);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, frame);
        sub->setObjectName(QStringLiteral("mutedTitle"));
        sub->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; }"));
        sub->setWordWrap(true);
        body->addWidget(sub);
    }
    auto* divider = new QFrame(frame);
    divider->setObjectName(QStringLiteral("settingsDivider"));
    divider->setFixedHeight(1);
    body->addWidget(divider);
    return body;
}

SettingsCard make_settings_card(const QString& title, const QString& subtitle, QWidget* parent)
{
    SettingsCard card;
    card.frame = new QFrame(parent);
    card.body = fill_settings_card(card.frame, title, subtitle);
    return card;
}

void keep_settings_card_white(QFrame* frame)
{
    // The selectors rely on the names given by fill_settings_card; a frame that did not go through
    // it stays unstyled.
    frame->setStyleSheet(QStringLiteral("#settingsCard { background-color: #FFFFFF; border: 1px solid #E2E8F0;"
                                        " border-radius: 10px; }"
                                        "#settingsCard QLabel { color: #0F172A; background: transparent; }"
                                        "#settingsCard QLabel#mutedTitle { color: #64748B; }"
                                        "#settingsCard #settingsDivider { background-color: #F1F5F9; }"
                                        "#settingsCard QCheckBox { color: #0F172A; background: transparent; }"
                                        "#settingsCard QLineEdit, #settingsCard QComboBox { background-color: #FFFFFF;"
                                        " color: #0F172A; border: 1px solid #CBD5E1; border-radius: 6px;"
                                        " padding: 0 8px; }"));
}

QFormLayout* add_settings_form(SettingsCard& card)
{
    // Created without a parent: addLayout hands it to the body, which must already be set.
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
    // A widget's own sheet outranks an inherited one whatever the selectors, so this colour also
    // holds inside a card kept white. It replaces any sheet the label had before.
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: %2; }").arg(colour, bold ? "bold" : "normal"));
}

} // namespace qv
