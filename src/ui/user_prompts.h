#pragma once
// UserPrompts: every modal question the live pages ask the operator (the
// footage PIN, warnings, confirmations, the zone dialog, where to save a file). The pages ask
// through this object, so tests can answer in place of a person.

#include "ui/zone_dialog.h"

#include <QString>

#include <optional>

class QWidget;

namespace qv {

class UserPrompts
{
public:
    virtual ~UserPrompts() = default;

    // Hidden input; nullopt when cancelled.
    virtual std::optional<QString> ask_secret(QWidget* parent, const QString& title, const QString& label);
    virtual void inform(QWidget* parent, const QString& title, const QString& text);
    virtual void warn(QWidget* parent, const QString& title, const QString& text);
    virtual void critical(QWidget* parent, const QString& title, const QString& text);
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);
    // The zone dialog; nullopt when cancelled.
    virtual std::optional<ZoneDialogData> ask_zone(QWidget* parent);
    // A save-file dialog starting at suggested_path; nullopt when cancelled.
    virtual std::optional<QString> ask_save_file(QWidget* parent, const QString& title, const QString& suggested_path,
                                                 const QString& filter);
};

// The dialogs of the running program.
UserPrompts& default_prompts();

} // namespace qv
