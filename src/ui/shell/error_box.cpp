#include "ui/shell/error_box.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace qv {

void show_error_box(const QString& title, const QString& text)
{
    std::fprintf(stderr, "%s\n%s\n", title.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stderr);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal")
        return;
    QMessageBox::critical(nullptr, title, text);
}

} // namespace qv
