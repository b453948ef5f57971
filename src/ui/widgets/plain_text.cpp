#include "ui/widgets/plain_text.h"

#include <QLabel>
#include <QTextDocument>

namespace qv {

QLabel* plain_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plain_tooltip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // A tooltip has no text format of its own: rich text with the markup escaped shows it as typed.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace qv
