#pragma once
// The pages' door to the administrator session. run_as_admin() makes a
// change at once while the session is open; otherwise it asks for the PIN,
// checks it off the window's thread and makes the change once the PIN has
// opened the session (the factory PIN must be replaced first). A dialog that
// writes later asks admin_still_open() right before it writes, so a session
// that locked while the dialog was open refuses the change.
// AdminLockBar shows a page's lock state and unlocks or locks in place.

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace qv {

class DatabaseManager;
class UserPrompts;

using PromptsGetter = std::function<UserPrompts&()>;

// What a page says when it asks for the PIN and when the PIN is wrong.
struct AdminWording {
    QString ask_title = QStringLiteral("Admin Clearance Required");
    QString ask_label = QStringLiteral("Changes are locked. Enter the Admin Security PIN:");
    QString denied_title = QStringLiteral("Clearance Denied");
    QString denied_text = QStringLiteral("Incorrect Admin Security PIN! Clearance rejected.");
    bool denied_as_warning = false; // a warning instead of a critical message
};

void run_as_admin(QWidget* page, DatabaseManager& db, UserPrompts& prompts, std::function<void()> change,
                  const AdminWording& wording = {});
// Checks a PIN typed on the page itself (off the window's thread) and, once it
// opens the session, calls opened. One check per page at a time.
void start_admin_unlock(QWidget* page, DatabaseManager& db, UserPrompts& prompts, const QString& pin,
                        std::function<void()> opened, const AdminWording& wording = {});
// True when the session is still open (and counts as a use); otherwise tells
// the operator that nothing was changed.
bool admin_still_open(QWidget* page, DatabaseManager& db, UserPrompts& prompts);

class AdminLockBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPollMs = 1000;

    AdminLockBar(DatabaseManager& db, PromptsGetter prompts, QWidget* parent);

    bool shows_open() const { return shown_open_; }
    QPushButton* button() const { return button_; }
    QLabel* label() const { return label_; }
    // Re-reads the session now (the bar also does so every second).
    void refresh();

signals:
    void lock_changed(bool open);

private:
    void _on_button();

    DatabaseManager& db_;
    PromptsGetter prompts_;
    QLabel* label_ = nullptr;
    QPushButton* button_ = nullptr;
    QTimer* poll_ = nullptr;
    bool shown_open_ = false;
};

} // namespace qv
