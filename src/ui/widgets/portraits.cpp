/*
 * Draws the pictures used for portraits, plus a small trash icon. Portraits and initials are
 * painted on a transparent image through the same rounded clip, so the corners stay see-through
 * and both shapes match. Unusable input or a caught exception gives a null pixmap there, which
 * callers must expect. Only the icon is cached.
 */
#include "ui/widgets/portraits.h"

#include "utils/log.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <exception>

namespace qv {

namespace {

QPainterPath rounded(int width, int height, int radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width, height), radius, radius);
    return path;
}

} // namespace

QPixmap make_rounded_pixmap(const QPixmap& picture, int width, int height, int radius)
{
    try {
        if (picture.isNull() || width <= 0 || height <= 0)
            return {};
        // Scaled to cover the box, then cropped around the centre: a 200×100 picture for a 50×50
        // box becomes 100×50 and is cut from x = 25.
        const QPixmap scaled =
            picture.scaled(width, height, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QPixmap cut =
            scaled.copy((scaled.width() - width) / 2, (scaled.height() - height) / 2, width, height);
        QImage target(width, height, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The clip affects only later drawing, so it must be set before the picture is drawn.
        painter.setClipPath(rounded(width, height, radius));
        painter.drawPixmap(0, 0, cut);
        // Painting has to end before the image is read.
        painter.end();
        return QPixmap::fromImage(target);
    } catch (const std::exception& error) {
        log_line("make_rounded_pixmap", error.what());
        return {};
    }
}

QPixmap make_grayscale_pixmap(const QPixmap& picture)
{
    if (picture.isNull())
        return {};
    // Grayscale8 has no alpha channel, so transparent corners would be lost: turn a picture grey
    // before rounding it.
    return QPixmap::fromImage(picture.toImage().convertToFormat(QImage::Format_Grayscale8));
}

QPixmap make_initials_pixmap(const QString& initials, int width, int height, int radius, bool is_active)
{
    try {
        if (width <= 0 || height <= 0)
            return {};
        QImage target(width, height, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setClipPath(rounded(width, height, radius));
        // Fills the whole rectangle; the clip set above rounds it.
        painter.fillRect(target.rect(), QColor(is_active ? "#2563EB" : "#94A3B8"));
        QFont font = painter.font();
        font.setBold(true);
        // The size is fixed and does not follow width or height, so a very small box clips the
        // letters.
        font.setPointSize(18);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // Upper-cased before the cut, since upper-casing can lengthen a text ("ß" becomes "SS");
        // "anna" gives "AN".
        const QString text = initials.isEmpty() ? QStringLiteral("EM") : initials.toUpper().left(2);
        painter.drawText(target.rect(), Qt::AlignCenter, text);
        painter.end();
        return QPixmap::fromImage(target);
    } catch (const std::exception& error) {
        log_line("make_initials_pixmap", error.what());
        return {};
    }
}

QIcon create_trash_icon(const QString& color, int size)
{
    static QHash<QString, QIcon> cache; // UI thread only
    // Colour and size together name an icon, as in "red/16"; the same colour spelled differently
    // gets its own entry.
    const QString key = color + QLatin1Char('/') + QString::number(size);
    const auto found = cache.constFind(key);
    // A null icon counts as a miss and is drawn again.
    if (found != cache.constEnd() && !found->isNull())
        return *found;

    QPixmap canvas(size, size);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen{QColor(color)};
    pen.setWidthF(1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // Insets are fixed pixels, so a larger size stretches the can but leaves the handle and rib
    // spacing at 4. At size 16, mid is 8, the lid runs from x = 3 to 13, and the ribs stand at x =
    // 6 and 10 from y = 7 to 12. At 11 or less the ribs have no downward length left.
    const double s = size;
    const double mid = s / 2;
    painter.drawLine(QPointF(3, 4), QPointF(s - 3, 4));                 // lid
    painter.drawLine(QPointF(mid - 2, 2), QPointF(mid + 2, 2));         // handle
    painter.drawLine(QPointF(4, 5), QPointF(5, s - 2));                 // left side
    painter.drawLine(QPointF(s - 4, 5), QPointF(s - 5, s - 2));         // right side
    painter.drawLine(QPointF(5, s - 2), QPointF(s - 5, s - 2));         // bottom
    painter.drawLine(QPointF(mid - 2, 7), QPointF(mid - 2, s - 4));     // ribs
    painter.drawLine(QPointF(mid + 2, 7), QPointF(mid + 2, s - 4));
    painter.end();
    const QIcon icon(canvas);
    cache.insert(key, icon);
    return icon;
}

} // namespace qv
