/*
 * Asks each question with one of Qt's ready-made modal dialogs, or with ZoneDialog, and waits for
 * the answer. Questions that return a value give nullopt on cancel, so a caller must test the
 * result before using it.
 */
#include "ui/user_prompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace qv {

std::optional<QString> UserPrompts::ask_secret(QWidget* parent, const QString& title, const QString& label)
{
    bool accepted = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &accepted);
    // Tested instead of the text, so that an empty entry confirmed with OK stays distinct from
    // cancel.
    if (!accepted)
        return std::nullopt;
    return text;
}

void UserPrompts::inform(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

void UserPrompts::warn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

void UserPrompts::critical(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

bool UserPrompts::ask_yes_no(QWidget* parent, const QString& title, const QString& text)
{
    // Anything but Yes, Escape included, gives false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<ZoneDialogData> UserPrompts::ask_zone(QWidget* parent)
{
    ZoneDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.get_data();
}

std::optional<QString> UserPrompts::ask_save_file(QWidget* parent, const QString& title, const QString& suggested_path,
                                                  const QString& filter)
{
    const QString path = QFileDialog::getSaveFileName(parent, title, suggested_path, filter);
    // getSaveFileName reports cancel only through an empty path.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

UserPrompts& default_prompts()
{
    // One shared instance, built on first use and alive until the program exits.
    static UserPrompts prompts;
    return prompts;
}

} // namespace qv
