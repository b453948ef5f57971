/*
 * Shows a title and a fixed notice in the middle of an otherwise empty page; the two derived pages
 * add nothing here but their title.
 */
#include "ui/page_placeholders.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qv {

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("contextTitle"));
    auto* notice = new QLabel(QStringLiteral("This page is not available in this build yet."), this);
    notice->setObjectName(QStringLiteral("mutedTitle"));
    // This stretch and the equal one after the labels share the spare height, which keeps the text
    // vertically centred at any window size.
    layout->addStretch(1);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    layout->addWidget(notice, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

StoredFootageTabPlaceholder::StoredFootageTabPlaceholder(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Stored Footage"), parent)
{
}

SettingsTabPlaceholder::SettingsTabPlaceholder(QWidget* parent)
    : PlaceholderPage(QStringLiteral("System Settings"), parent)
{
}

} // namespace qv
