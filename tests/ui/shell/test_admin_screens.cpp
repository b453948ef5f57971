// Pictures of the administrator lock for a person to look at: the directory
// page locked, the PIN asked in place (the real dialog) and the page open
// again, in both themes. Runs only when QV_SCREENSHOT_DIR names a folder.

#include "admin_console.h"
#include "screenshot_folder.h"
#include "ui/shell/admin_gate.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

void save(QWidget& widget, const fs::path& file) { save_widget_picture(widget, file, 400); }

TEST(AdminScreens, TheLockedPageThePinDialogAndTheOpenPage)
{
    const auto folder = screenshot_folder();
    if (!folder)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the administrator-lock screenshots";
    const fs::path out = *folder / "admin";
    fs::create_directories(out);

    for (const char* theme : {"white", "one_dark_pro"}) {
        AdminConsole console;
        MainWindow& window = *console.window_;
        window.apply_theme(theme);
        window.switch_page(int(PageIndex::Directory));
        QTest::qWait(800); // the page's fade-in ends before the first picture
        save(window, out / (std::string(theme) + "_directory_locked.png"));

        // The dialog the PIN is asked in, as the operator sees it over the page.
        bool shot = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            poll.stop();
            if (auto* field = dialog->findChild<QLineEdit*>())
                field->setText(QStringLiteral("1234"));
            save(*dialog, out / (std::string(theme) + "_pin_dialog.png"));
            shot = true;
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        });
        poll.start();
        const AdminWording wording;
        UserPrompts real;
        real.ask_secret(&window, wording.ask_title, wording.ask_label);
        EXPECT_TRUE(shot);

        console.open_session();
        window.employees_tab().lock_bar().refresh();
        save(window, out / (std::string(theme) + "_directory_open.png"));
    }
}

} // namespace
} // namespace qv::test
