#pragma once
// The error box shown when start-up fails: the text always goes to standard
// error, and a modal message box shows it where someone can see and dismiss
// it (not on the headless offscreen/minimal platforms, where it would wait
// forever). It may be called from any thread: the box is shown on the
// window's thread.

#include <QString>

namespace qv {

void show_error_box(const QString& title, const QString& text);

} // namespace qv
