#pragma once
// UserPrompts: every modal question the pages ask the operator (the PINs,
// warnings, confirmations, pick lists, file dialogs, the zone, enrolment,
// status and report dialogs). The pages ask
// through this object, so tests can answer in place of a person.

#include "ui/live/zone_dialog.h"

#include <QString>
#include <QStringList>

#include <optional>

class QDialog;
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
    // default_no: "No" is the button Enter presses.
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text, bool default_no = false);
    // A non-editable pick list with the first item preselected; nullopt when cancelled.
    virtual std::optional<QString> ask_item(QWidget* parent, const QString& title, const QString& label,
                                            const QStringList& items);
    // File dialogs; nullopt when cancelled.
    virtual std::optional<QString> ask_open_file(QWidget* parent, const QString& title, const QString& filter);
    virtual std::optional<QString> ask_save_file(QWidget* parent, const QString& title, const QString& proposed,
                                                 const QString& filter);
    // A folder chooser starting at start_dir; nullopt when cancelled.
    virtual std::optional<QString> ask_folder(QWidget* parent, const QString& title, const QString& start_dir);
    // Runs a modal dialog (enrolment, status change, report) and returns its result code.
    virtual int run_dialog(QDialog& dialog);
    // The zone dialog; nullopt when cancelled.
    virtual std::optional<ZoneDialogData> ask_zone(QWidget* parent);
};

// The dialogs of the running program.
UserPrompts& default_prompts();

} // namespace qv
