/*
 * Paints the monitor picture off screen, either around a decoded frame or as a standby card. Both
 * variants start from a solid canvas of the given size and draw from back to front: picture or
 * pattern first, then bars and text over it. bottom_bar() leaves its font set on the painter and
 * the callers rely on that, so the order of calls matters. Positions are mostly fixed pixel
 * distances from the edges, which suit the least size that monitor_picture_size() grants.
 */
#include "ui/footage/footage_monitor_picture.h"

#include "storage/footage_clips.h"
#include "ui/widgets/frame_image.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace qv {

namespace {

const QColor kCanvas(10, 14, 22);
const QColor kBar(15, 23, 42);

QFont ui_font(int points, bool bold)
{
    QFont font(QStringLiteral("Segoe UI"), points);
    font.setBold(bold);
    return font;
}

void rounded(QPainter& painter, const QRectF& rect, qreal radius, QColor fill)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill);
}

void top_bar(QPainter& painter, QSize size, const QString& title, const QString& state, QColor state_colour,
             int state_x)
{
    QColor fill = kBar;
    // Alpha 210 of 255 lets roughly 18 percent of what lies below show through the bar.
    fill.setAlpha(210);
    rounded(painter, QRectF(16, 16, size.width() - 32, 44), 6, fill);
    painter.setFont(ui_font(11, true));
    painter.setPen(QColor(241, 245, 249));
    // drawText() with a point takes the baseline, not the top: 44 lies inside the bar, which spans
    // 16 to 60.
    painter.drawText(30, 44, title);
    painter.setPen(state_colour);
    painter.drawText(state_x, 44, state);
}

void bottom_bar(QPainter& painter, QSize size)
{
    QColor fill = kBar;
    fill.setAlpha(200);
    rounded(painter, QRectF(16, size.height() - 38, size.width() - 32, 26), 4, fill);
    // Left set for the callers, which draw their own texts on the bar after this call.
    painter.setFont(ui_font(9, true));
}

QString speed_text(double speed) { return QString::number(speed, 'f', 1); }

} // namespace

// Each side has its own floor: an area of 800 by 300 gives 800 by 360, so the picture can be
// larger than the area.
QSize monitor_picture_size(QSize area) { return {std::max(640, area.width()), std::max(360, area.height())}; }

QImage recorded_picture(const cv::Mat& frame, QSize size, const MonitorCaption& caption)
{
    QImage canvas(size, QImage::Format_RGB888);
    canvas.fill(kCanvas);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    const QImage picture = cv_to_qimage(frame).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Centres the picture in the space the kept aspect ratio leaves over: a 640 by 480 frame on
    // 1280 by 720 becomes 960 by 720 and starts at x 160.
    painter.drawImage((size.width() - picture.width()) / 2, (size.height() - picture.height()) / 2, picture);

    const QString title = caption.camera +
                          (caption.full_screen ? QStringLiteral(" [FULL SCREEN PLAYBACK]") : QStringLiteral(" [RECORDED PLAYBACK]"));
    if (caption.playing)
        top_bar(painter, size, title, QStringLiteral("PLAYING (%1x)").arg(speed_text(caption.speed)),
                QColor(16, 185, 129), size.width() - 260);
    else
        top_bar(painter, size, title, QStringLiteral("PAUSED"), QColor(245, 158, 11), size.width() - 220);

    bottom_bar(painter, size);
    painter.setPen(QColor(56, 189, 248));
    // The three values go into one arg() call, so a pool name that contains %1 is not itself
    // filled in.
    painter.drawText(28, size.height() - 21,
                     QStringLiteral("PHYSICAL ARCHIVE | %1 %2 | POOL: %3")
                         .arg(caption.date, hh_mm_ss(caption.position),
                              caption.pool_name.isEmpty() ? QStringLiteral("Storage") : caption.pool_name));
    painter.setPen(QColor(148, 163, 184));
    painter.drawText(size.width() - 280, size.height() - 21, QStringLiteral("QUORVANTEL CCTV ARCHIVE ENGINE"));
    return canvas;
}

QImage standby_picture(QSize size, const MonitorCaption& caption)
{
    QImage canvas(size, QImage::Format_RGB888);
    canvas.fill(kCanvas);
    QPainter painter(&canvas);
    const int w = size.width();
    const int h = size.height();
    painter.setPen(QColor(18, 24, 38));
    for (int y = 0; y < h; y += 6)
        painter.drawLine(0, y, w, y);
    painter.setPen(QPen(QColor(30, 41, 59), 1, Qt::DashLine));
    painter.drawLine(w / 2, 40, w / 2, h - 40);
    painter.drawLine(40, h / 2, w - 40, h / 2);
    // Turned on only after the one-pixel lines, which stay sharp without it; the rounded shapes
    // that follow need the smoothing.
    painter.setRenderHint(QPainter::Antialiasing);

    if (caption.playing)
        top_bar(painter, size, caption.camera, QStringLiteral("PLAYBACK (STANDBY)"), QColor(239, 68, 68), w - 240);
    else
        top_bar(painter, size, caption.camera, QStringLiteral("PAUSED (INDEXED)"), QColor(148, 163, 184), w - 220);

    // A canvas of 640 by 360 gets a card 480 wide at x 80, y 120. Below a width of 540 the card
    // shrinks to keep 30 pixels on each side.
    const int card_w = std::min(w - 60, 480);
    const QRectF card((w - card_w) / 2.0, (h - 120) / 2.0, card_w, 120);
    QColor fill = kBar;
    fill.setAlpha(230);
    QPainterPath path;
    path.addRoundedRect(card, 8, 8);
    painter.fillPath(path, fill);
    painter.setPen(QPen(QColor(51, 65, 85), 1));
    painter.drawPath(path);
    // Text positions count from the card's corner, so the block moves with the card: a top of 120
    // puts the first baseline at 154.
    const int left = static_cast<int>(card.left()) + 20;
    const int top = static_cast<int>(card.top());
    painter.setFont(ui_font(12, true));
    painter.setPen(QColor(56, 189, 248));
    painter.drawText(left, top + 34, QStringLiteral("TIMECODE: %1  %2").arg(caption.date, hh_mm_ss(caption.position)));
    painter.setFont(ui_font(9, false));
    painter.setPen(QColor(148, 163, 184));
    painter.drawText(left, top + 62, QStringLiteral("Quality: 1280x720 HD Sharpened | Codec: H.264 Main@L4.1"));
    painter.drawText(left, top + 82,
                     QStringLiteral("Playback Speed: %1x | Latency: 0.0ms (Buffered Index)").arg(speed_text(caption.speed)));
    if (caption.pull_found_real) {
        painter.setPen(QColor(234, 179, 8));
        painter.drawText(left, top + 104,
                         QStringLiteral("Standby: Drag scrubber to a recorded segment in '%1'").arg(caption.pool_name));
    } else {
        painter.setPen(QColor(56, 189, 248));
        painter.drawText(left, top + 104,
                         QStringLiteral("Active Storage Pool: '%1' (%2) — Ready for Recordings")
                             .arg(caption.pool_name, caption.archive_folder));
    }

    // Also turns the bold font back on, which the card's smaller lines had switched off.
    bottom_bar(painter, size);
    painter.setPen(QColor(100, 116, 139));
    painter.drawText(28, h - 21, QStringLiteral("QUORVANTEL CCTV ARCHIVE ENGINE v2.4"));
    painter.drawText(w - 280, h - 21, QStringLiteral("FRAME SHARPENING: ON (0-LATENCY)"));
    return canvas;
}

} // namespace qv
