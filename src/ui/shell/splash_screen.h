#pragma once
// The start-up splash: shown while the database and the face engine are built.

#include <QSplashScreen>

#include <memory>

namespace qv {

// The splash window, not yet shown: 500 x 270, frameless, on top.
std::unique_ptr<QSplashScreen> create_splash_screen();
// Shows a status line at the bottom centre and lets the splash paint.
void show_splash_message(QSplashScreen& splash, const QString& message);

} // namespace qv
