#include "ui/shell/error_box.h"

#include "threads/run_on_thread_of.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace qv {
namespace {
constexpr std::chrono::milliseconds kBoxStartWait{5000};
} // namespace

void show_error_box(const QString& title, const QString& text)
{
    std::fprintf(stderr, "%s\n%s\n", title.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stderr);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal")
        return;
    // A crash may happen on any thread; widgets live on the window's thread
    // only. When that thread cannot take the box (it waits for the crashed
    // one, say), standard error has told already.
    run_on_thread_of(*QCoreApplication::instance(), [&] { QMessageBox::critical(nullptr, title, text); },
                     kBoxStartWait);
}

} // namespace qv
