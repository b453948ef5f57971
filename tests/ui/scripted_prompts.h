#pragma once
// Answers the pages' modal questions in place of an operator and remembers
// what was asked.

#include "ui/user_prompts.h"

#include <deque>
#include <optional>
#include <vector>

namespace qv::test {

struct AskedPrompt {
    QString kind; // "secret", "inform", "warn", "critical", "yes_no", "zone", "save_file"
    QString title;
    QString text;
};

class ScriptedPrompts : public UserPrompts
{
public:
    std::deque<std::optional<QString>> secrets;        // next PIN entries (nullopt: cancelled)
    std::deque<bool> yes_no_answers;                   // next confirmations
    std::deque<std::optional<ZoneDialogData>> zones;   // next zone dialogs (nullopt: cancelled)
    std::deque<std::optional<QString>> save_paths;     // next save-file dialogs (nullopt: cancelled)
    std::vector<AskedPrompt> asked;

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
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override
    {
        asked.push_back({"yes_no", title, text});
        return take(yes_no_answers, false);
    }
    std::optional<ZoneDialogData> ask_zone(QWidget*) override
    {
        asked.push_back({"zone", QString(), QString()});
        return take(zones, std::optional<ZoneDialogData>());
    }

    std::optional<QString> ask_save_file(QWidget*, const QString& title, const QString& suggested_path,
                                         const QString&) override
    {
        asked.push_back({"save_file", title, suggested_path});
        return take(save_paths, std::optional<QString>());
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
