/*
 * Keeps the full text and works out the cut version from the current width whenever it paints or
 * is resized, so nothing cached can go stale.
 */
#include "ui/widgets/elided_label.h"
#include "ui/widgets/plain_text.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>

namespace qv {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_text_(text)
{
    setTextFormat(Qt::PlainText); // it shows names: never read as markup
    // The base label holds the uncut text, so its size hint asks for the full width.
    setText(text);
}

QString ElidedLabel::shown_text() const
{
    return fontMetrics().elidedText(full_text_, Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for a few letters and the ellipsis; the layout may shrink it that far.
    const QSize hint = QLabel::minimumSizeHint();
    // "Martin" may shrink to the width of "Mar…"; the minimum keeps a shorter text from demanding
    // more than it needs.
    return {std::min(hint.width(), fontMetrics().horizontalAdvance(full_text_.left(3) + QStringLiteral("…"))),
            hint.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    // QLabel's own painting is bypassed because it would draw the full text; PE_Widget still draws
    // the style sheet background and border.
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown_text(),
                          foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    setToolTip(shown_text() == full_text_ ? QString() : plain_tooltip(full_text_));
}

} // namespace qv
