#pragma once
// Answers the pages' modal questions in place of an operator and remembers
// what was asked.

#include "ui/shell/user_prompts.h"

#include <QDialog>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace qv::test {

struct AskedPrompt {
    QString kind; // "secret", "inform", "warn", "critical", "yes_no", "item", "open_file", "save_file", "folder",
                  // "dialog", "zone"
    QString title;
    QString text;
};

class ScriptedPrompts : public UserPrompts
{
public:
    std::deque<std::optional<QString>> secrets;        // next PIN entries (nullopt: cancelled)
    std::deque<bool> yes_no_answers;                   // next confirmations
    std::deque<std::optional<ZoneDialogData>> zones;   // next zone dialogs (nullopt: cancelled)
    std::deque<std::optional<QString>> items;          // next pick-list choices (nullopt: cancelled)
    std::deque<std::optional<QString>> open_files;     // next chosen files (nullopt: cancelled)
    std::deque<std::optional<QString>> save_files;     // next save targets (nullopt: cancelled)
    std::deque<std::optional<QString>> folders;        // next chosen folders (nullopt: cancelled)
    // Next modal dialogs: each is handed the dialog and returns its result
    // (none left: the dialog is rejected unseen).
    std::deque<std::function<int(QDialog&)>> dialogs;
    std::vector<bool> yes_no_default_no;               // per confirmation: was No the default
    std::vector<AskedPrompt> asked;
    std::vector<QStringList> item_lists; // what each pick list offered

    int count(const QString& kind) const
    {
        int n = 0;
        for (const auto& prompt : asked)
            n += prompt.kind == kind ? 1 : 0;
        return n;
    }

    std::optional<QString> ask_secret(QWidget*, const QString& title, const QString& label) override
    {
        asked.push_back({"secret", title, label});
        return take(secrets, std::optional<QString>());
    }
    void inform(QWidget*, const QString& title, const QString& text) override
    {
        asked.push_back({"inform", title, text});
    }
    void warn(QWidget*, const QString& title, const QString& text) override
    {
        asked.push_back({"warn", title, text});
    }
    void critical(QWidget*, const QString& title, const QString& text) override
    {
        asked.push_back({"critical", title, text});
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text, bool default_no = false) override
    {
        asked.push_back({"yes_no", title, text});
        yes_no_default_no.push_back(default_no);
        return take(yes_no_answers, false);
    }
    std::optional<QString> ask_item(QWidget*, const QString& title, const QString& label,
                                    const QStringList& offered) override
    {
        asked.push_back({"item", title, label});
        item_lists.push_back(offered);
        return take(items, std::optional<QString>());
    }
    std::optional<QString> ask_open_file(QWidget*, const QString& title, const QString& filter) override
    {
        asked.push_back({"open_file", title, filter});
        return take(open_files, std::optional<QString>());
    }
    std::optional<QString> ask_save_file(QWidget*, const QString& title, const QString& proposed,
                                         const QString& filter) override
    {
        asked.push_back({"save_file", title, proposed + " | " + filter});
        return take(save_files, std::optional<QString>());
    }
    std::optional<QString> ask_folder(QWidget*, const QString& title, const QString& start_dir) override
    {
        asked.push_back({"folder", title, start_dir});
        return take(folders, std::optional<QString>());
    }
    int run_dialog(QDialog& dialog) override
    {
        asked.push_back({"dialog", dialog.windowTitle(), QString()});
        auto script = take(dialogs, std::function<int(QDialog&)>());
        return script ? script(dialog) : int(QDialog::Rejected);
    }
    std::optional<ZoneDialogData> ask_zone(QWidget*) override
    {
        asked.push_back({"zone", QString(), QString()});
        return take(zones, std::optional<ZoneDialogData>());
    }


private:
    template <typename T>
    static T take(std::deque<T>& queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

} // namespace qv::test
