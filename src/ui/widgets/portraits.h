#pragma once
// Portrait pictures of the directory's cards and dialogs, and the trash icon.
// Each renderer returns an empty picture instead of failing.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace qv {

// The picture scaled to cover width x height (aspect kept), centred, cut to
// that size and clipped to a rounded rectangle.
QPixmap make_rounded_pixmap(const QPixmap& picture, int width, int height, int radius = 8);
// The picture in 8-bit grey.
QPixmap make_grayscale_pixmap(const QPixmap& picture);
// Initials (upper-cased, two characters at most, "EM" when empty) centred in
// white bold type on blue (active) or grey (inactive).
QPixmap make_initials_pixmap(const QString& initials, int width, int height, int radius = 8, bool is_active = true);
// A red trash can drawn once per colour and size, then served from a cache.
QIcon create_trash_icon(const QString& color = QStringLiteral("#EF4444"), int size = 16);

} // namespace qv
