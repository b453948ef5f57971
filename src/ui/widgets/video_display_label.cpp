/*
 * Shows scaled frames and records polygon corners clicked on them. Clicks pass through to_fraction
 * before they are stored, and painting sends the stored fractions back through to_surface; both
 * rest on picture_rect, so they agree on where the picture lies. Because fractions are kept
 * instead of pixels, the corners stay on the same spot of the picture when the surface changes
 * size.
 */
#include "ui/widgets/video_display_label.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>

namespace qv {

namespace {
const QColor kPointColour(0x25, 0x63, 0xEB); // #2563EB
}

VideoDisplayLabel::VideoDisplayLabel(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("videoSurface"));
    setAlignment(Qt::AlignCenter);
    setMinimumSize(320, 180);
    // The picture follows the surface, never the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Without tracking, Qt reports moves only while a button is held, and the line to the cursor
    // would not follow between clicks.
    setMouseTracking(true);
    setStyleSheet(QStringLiteral(
        "QLabel#videoSurface { background-color: #0A0D12; border: 1px solid #1E293B; border-radius: 8px; }"));
}

void VideoDisplayLabel::show_image(const QImage& image)
{
    const QSize area = contentsRect().size();
    // A null image or a surface without area leaves the previous picture in place.
    if (image.isNull() || area.isEmpty())
        return;
    // The smaller ratio decides: a 1920x1080 image on a 400x400 area becomes 400x225, with bands
    // above and below.
    setPixmap(QPixmap::fromImage(image.scaled(area, Qt::KeepAspectRatio, Qt::FastTransformation)));
}

void VideoDisplayLabel::set_drawing_mode(bool drawing)
{
    drawing_mode_ = drawing;
    current_poly_points_.clear();
    current_cursor_pos_.reset();
    update();
}

QRectF VideoDisplayLabel::picture_rect() const
{
    const QRect area = contentsRect();
    const QPixmap shown = pixmap();
    if (shown.isNull())
        return area;
    // Logical pixels, the unit of contentsRect and of mouse positions, also on a high-density
    // screen.
    const QSize size = shown.deviceIndependentSize().toSize();
    return QStyle::alignedRect(layoutDirection(), alignment(), size, area);
}

std::optional<QPointF> VideoDisplayLabel::to_fraction(const QPointF& surface_pos) const
{
    const QRectF picture = picture_rect();
    if (width() <= 0 || height() <= 0 || picture.width() <= 0 || picture.height() <= 0)
        return std::nullopt;
    // With a picture 400 wide starting at 40, x = 140 gives 0.25, while x = 20 gives -0.05 and is
    // clamped to 0.
    const double x = std::clamp((surface_pos.x() - picture.left()) / picture.width(), 0.0, 1.0);
    const double y = std::clamp((surface_pos.y() - picture.top()) / picture.height(), 0.0, 1.0);
    return QPointF(x, y);
}

QPointF VideoDisplayLabel::to_surface(const QPointF& fraction) const
{
    const QRectF picture = picture_rect();
    return {picture.left() + fraction.x() * picture.width(), picture.top() + fraction.y() * picture.height()};
}

void VideoDisplayLabel::mousePressEvent(QMouseEvent* event)
{
    if (!drawing_mode_ || event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    const auto fraction = to_fraction(event->position());
    if (!fraction)
        return;
    // Stored before the signal goes out, so a directly connected slot already finds the new corner
    // in the list.
    current_poly_points_.push_back(*fraction);
    update();
    emit point_added(fraction->x(), fraction->y());
}

void VideoDisplayLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (drawing_mode_) {
        current_cursor_pos_ = event->position().toPoint();
        update();
    }
    QLabel::mouseMoveEvent(event);
}

void VideoDisplayLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    // Before the first corner there is nothing to join to the cursor, so only the picture is
    // drawn.
    if (!drawing_mode_ || current_poly_points_.empty())
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The outline stays open: the zone closes only when it is saved.
    QPen dashed(kPointColour, 2, Qt::DashLine);
    painter.setPen(dashed);
    QPainterPath outline(to_surface(current_poly_points_.front()));
    for (std::size_t i = 1; i < current_poly_points_.size(); ++i)
        outline.lineTo(to_surface(current_poly_points_[i]));
    painter.drawPath(outline);
    if (current_cursor_pos_)
        painter.drawLine(to_surface(current_poly_points_.back()), QPointF(*current_cursor_pos_));

    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(kPointColour);
    for (const QPointF& point : current_poly_points_)
        painter.drawEllipse(to_surface(point), 5.0, 5.0);
}

} // namespace qv
