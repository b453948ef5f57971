#pragma once
// VideoDisplayLabel: the video surface of a camera card. It shows the
// annotated frames scaled to fit (letterboxed when the aspect ratios differ)
// and, while drawing mode is on, collects the corners of a zone polygon from
// mouse clicks and paints them over the picture.
//
// Points are fractions of the picture, not of the whole surface: the workers
// apply zones as fractions of the camera frame, so a corner clicked on a desk
// in the picture must land on that desk in the frame. A click in a letterbox
// band lands on the nearest edge of the picture. Before the first frame the
// whole surface stands for the picture.

#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace qv {

class VideoDisplayLabel : public QLabel
{
    Q_OBJECT

public:
    explicit VideoDisplayLabel(QWidget* parent = nullptr);

    // Scales the image to the surface keeping its aspect ratio (fast scaling).
    void show_image(const QImage& image);

    // Entering or leaving drawing mode starts with an empty point list.
    void set_drawing_mode(bool drawing);
    bool drawing_mode() const { return drawing_mode_; }
    const std::vector<QPointF>& current_poly_points() const { return current_poly_points_; }
    std::optional<QPoint> current_cursor_pos() const { return current_cursor_pos_; }

    // Where the picture lies on the surface (the whole content area before the first frame).
    QRectF picture_rect() const;
    // A surface position as a fraction of the picture, each part within 0.0-1.0;
    // nullopt while the surface has no area.
    std::optional<QPointF> to_fraction(const QPointF& surface_pos) const;
    QPointF to_surface(const QPointF& fraction) const;

signals:
    void point_added(double x, double y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool drawing_mode_ = false;
    std::vector<QPointF> current_poly_points_;
    std::optional<QPoint> current_cursor_pos_;
};

} // namespace qv
