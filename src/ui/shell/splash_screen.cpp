/*
 * Paints the start-up splash in code and posts status lines on it. The picture is drawn once into
 * a pixmap that the splash window then shows, and later messages are laid over it.
 */
#include "ui/shell/splash_screen.h"

#include "config/constants.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPainterPath>

namespace qv {

std::unique_ptr<QSplashScreen> create_splash_screen()
{
    QPixmap pixmap(500, 270);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the splash window.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath frame;
        // The half-pixel inset centres the 1 px outline on the edge pixels, so it is not cut off.
        frame.addRoundedRect(QRectF(0.5, 0.5, 499, 269), 16, 16);
        painter.fillPath(frame, QColor(15, 23, 42));
        painter.setPen(QPen(QColor(51, 65, 85), 1));
        painter.drawPath(frame);

        const QString badge_path = QString::fromStdString((config::RESOURCES_DIR() / "quorvantel_badge.png").string());
        if (QFile::exists(badge_path)) {
            const QPixmap badge =
                QPixmap(badge_path).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // 218 = (500 - 64) / 2 centres a badge 64 px wide.
            painter.drawPixmap(218, 32, badge);
        }

        QFont title("Segoe UI", 18, QFont::Bold);
        painter.setFont(title);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 126, 500, 32), Qt::AlignCenter, "QUORVANTEL");

        painter.setFont(QFont("Segoe UI", 10));
        painter.setPen(QColor(148, 163, 184));
        painter.drawText(QRect(0, 158, 500, 24), Qt::AlignCenter, "AI SURVEILLANCE & OPERATIONS SUITE");
    }
    return std::make_unique<QSplashScreen>(pixmap, Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
}

void show_splash_message(QSplashScreen& splash, const QString& message)
{
    splash.showMessage(message, Qt::AlignBottom | Qt::AlignHCenter, QColor(96, 165, 250));
    // Paints the message even while start-up work keeps the event loop from running. Other pending
    // events are delivered too.
    QApplication::processEvents();
}

} // namespace qv
