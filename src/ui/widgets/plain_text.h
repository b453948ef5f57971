#pragma once
// Stored text (names, codes, places, reasons an operator typed) shown as it
// was typed: a label or tooltip left to itself reads "<b>…" as markup.

#include <QString>

class QLabel;
class QWidget;

namespace qv {

// A label that never reads its text as markup.
QLabel* plain_label(const QString& text, QWidget* parent);

// The tooltip for a stored text: itself when Qt would show it as plain text,
// else the same characters escaped, so they show literally.
QString plain_tooltip(const QString& text);

} // namespace qv
