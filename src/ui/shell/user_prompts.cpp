/*
 * Puts each question to the operator in a modal Qt dialog and blocks until it is closed. The
 * message boxes all go through show_box, so the plain-text rule and the default button are set in
 * one place. Input and file questions use Qt's static helpers, and their cancel signal, a flag or
 * an empty path, is turned into nullopt. The object holds no state, so the single instance from
 * default_prompts can serve every page.
 */
#include "ui/shell/user_prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace qv {

namespace {

// Messages carry names and other stored text: shown as written, never as markup.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button)
{
    // Built by hand because the static QMessageBox helpers give no access to the text format.
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

std::optional<QString> UserPrompts::ask_secret(QWidget* parent, const QString& title, const QString& label)
{
    bool accepted = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &accepted);
    // The flag decides, not the text: an empty entry confirmed with OK comes back as an empty
    // string, while cancel gives nullopt.
    if (!accepted)
        return std::nullopt;
    return text;
}

void UserPrompts::inform(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void UserPrompts::warn(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void UserPrompts::critical(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool UserPrompts::ask_yes_no(QWidget* parent, const QString& title, const QString& text, bool default_no)
{
    // Only a press on Yes gives true. Escape counts as No, the one button with the No role,
    // whichever button is the default.
    return show_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    default_no ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<QString> UserPrompts::ask_item(QWidget* parent, const QString& title, const QString& label,
                                             const QStringList& items)
{
    bool accepted = false;
    const QString item = QInputDialog::getItem(parent, title, label, items, 0, false, &accepted);
    // getItem returns the preselected item even on cancel, so the string alone would look like a
    // choice.
    if (!accepted)
        return std::nullopt;
    return item;
}

std::optional<QString> UserPrompts::ask_open_file(QWidget* parent, const QString& title, const QString& filter)
{
    const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    // The file helpers have no accepted flag; an empty path is how they report cancel.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> UserPrompts::ask_save_file(QWidget* parent, const QString& title, const QString& proposed,
                                                  const QString& filter)
{
    // Only picks a path, after Qt has confirmed any overwrite; writing the file is left to the
    // caller.
    const QString path = QFileDialog::getSaveFileName(parent, title, proposed, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> UserPrompts::ask_folder(QWidget* parent, const QString& title, const QString& start_dir)
{
    const QString folder = QFileDialog::getExistingDirectory(parent, title, start_dir);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

int UserPrompts::run_dialog(QDialog& dialog)
{
    // The caller keeps ownership, so it can still read the dialog's fields after this returns.
    return dialog.exec();
}

std::optional<ZoneDialogData> UserPrompts::ask_zone(QWidget* parent)
{
    ZoneDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Read while the dialog is still alive, as it is destroyed on return.
    return dialog.get_data();
}

UserPrompts& default_prompts()
{
    // Built on the first call and kept until exit; callers get a reference and must not delete it.
    static UserPrompts prompts;
    return prompts;
}

} // namespace qv
