#pragma once
// Pieces the footage page and its full-screen viewer share: the play button's
// two faces, the speed box and its meaning, the position text.

#include <QString>

class QComboBox;
class QPushButton;
class QWidget;

namespace qv {

// The playback tick: one recorded second per tick, max(50, 1000 / speed) ms.
int playback_interval_ms(double speed);
// "0.5x" .. "8.0x"; any other text is 1.0.
double speed_from_text(const QString& text);
// "Play" in blue, or "Pause" in red while playing.
void style_play_button(QPushButton* button, bool playing);
// The five speeds, "1.0x" selected.
QComboBox* make_speed_box(QWidget* parent);
// "POSITION: HH:MM:SS"
QString position_text_of(int seconds);

} // namespace qv
