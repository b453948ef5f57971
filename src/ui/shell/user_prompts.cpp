#include "ui/shell/user_prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace qv {

std::optional<QString> UserPrompts::ask_secret(QWidget* parent, const QString& title, const QString& label)
{
    bool accepted = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &accepted);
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

bool UserPrompts::ask_yes_no(QWidget* parent, const QString& title, const QString& text, bool default_no)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 default_no ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<QString> UserPrompts::ask_item(QWidget* parent, const QString& title, const QString& label,
                                             const QStringList& items)
{
    bool accepted = false;
    const QString item = QInputDialog::getItem(parent, title, label, items, 0, false, &accepted);
    if (!accepted)
        return std::nullopt;
    return item;
}

std::optional<QString> UserPrompts::ask_open_file(QWidget* parent, const QString& title, const QString& filter)
{
    const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> UserPrompts::ask_save_file(QWidget* parent, const QString& title, const QString& proposed,
                                                  const QString& filter)
{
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
    return dialog.exec();
}

std::optional<ZoneDialogData> UserPrompts::ask_zone(QWidget* parent)
{
    ZoneDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.get_data();
}

UserPrompts& default_prompts()
{
    static UserPrompts prompts;
    return prompts;
}

} // namespace qv
