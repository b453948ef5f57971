// The real message boxes show stored text (names) as written, never as markup.

#include "ui/shell/user_prompts.h"

#include <QApplication>
#include <QLabel>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace qv::test {
namespace {

// The default format differs from the expected PlainText, so a box that was never read cannot
// pass.
struct SeenBox {
    Qt::TextFormat format = Qt::AutoText;
    QString text;
};

// Runs `show`, reads the message box it opens, then answers it with `button`.
SeenBox read_box(const std::function<void()>& show, QMessageBox::StandardButton button)
{
    // show() blocks in the box's own event loop, so the reading has to happen from a timer that is
    // started beforehand and fires inside that loop.
    SeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the click, so no later tick handles the box twice.
        poll.stop();
        seen.format = box->textFormat();
        seen.text = box->text();
        // The click closes the box and lets show() return. The box must offer this button, since
        // button() gives null for one it lacks.
        box->button(button)->click();
    });
    poll.start();
    show();
    return seen;
}

TEST(UserPrompts, MessageBoxesShowNamesAsPlainText)
{
    UserPrompts prompts;
    const QString text = QStringLiteral("Remove '<b>Ada</b> & <i>co</i>'?");
    const std::pair<const char*, std::function<void()>> boxes[] = {
        {"inform", [&] { prompts.inform(nullptr, "t", text); }},
        {"warn", [&] { prompts.warn(nullptr, "t", text); }},
        {"critical", [&] { prompts.critical(nullptr, "t", text); }},
    };
    for (const auto& [kind, show] : boxes) {
        SCOPED_TRACE(kind);
        const SeenBox seen = read_box(show, QMessageBox::Ok);
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.text, text);
    }
    // Starts out false, so the true checked below must have come back from ask_yes_no.
    bool answer = false;
    const SeenBox seen = read_box([&] { answer = prompts.ask_yes_no(nullptr, "t", text, true); }, QMessageBox::Yes);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_TRUE(answer);
}

} // namespace
} // namespace qv::test
