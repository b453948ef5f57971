/*
 * Runs a change only inside an open administrator session. With the session closed, a PIN goes to
 * an AdminUnlock object, which checks it in a background job and, back in its callback, reports a
 * refusal, has the factory PIN replaced, or opens the session and runs the change. That object is
 * a named child of the page, and the name is what keeps a page to one check at a time. The lock
 * bar uses the same path and polls the session to keep its text current.
 */
#include "ui/shell/admin_gate.h"

#include "database/db_manager.h"
#include "threads/one_shot_job.h"
#include "ui/shell/user_prompts.h"
#include "utils/log.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <string>

namespace qv {

namespace {

// Works as the page's "busy" mark: run_as_admin() and start_admin_unlock() look for a direct child
// with this name before they begin another check.
const QString kUnlockName = QStringLiteral("adminUnlock");

// Minutes are rounded up so the text does not promise a try too early: 60 seconds gives (60 + 59)
// / 60 = 1 minute, 61 seconds gives 120 / 60 = 2.
QString wait_text(std::chrono::seconds wait)
{
    const auto total = wait.count();
    if (total < 60)
        return QStringLiteral("%1 seconds").arg(total);
    return QStringLiteral("%1 minutes").arg((total + 59) / 60);
}

// One PIN check (and, for the factory PIN, the new PIN's hashing) in flight
// for a page. Lives as the page's child and deletes itself when done, so a
// page that closes drops the answer.
class AdminUnlock final : public QObject
{
public:
    AdminUnlock(QWidget* page, DatabaseManager& db, UserPrompts& prompts, std::function<void()> change,
                AdminWording wording)
        : QObject(page), page_(page), db_(db), prompts_(prompts), change_(std::move(change)),
          wording_(std::move(wording))
    {
        setObjectName(kUnlockName);
    }

    void check(const std::string& pin)
    {
        // The job captures the session's address and its own copy of the PIN, not this object,
        // because it runs off the window's thread.
        AdminSession* session = &db_.admin_session();
        check_job_.start([session, pin](const std::atomic<bool>&) { return session->check_pin(pin); },
                         [this](OneShotJob<PinCheck>::Outcome outcome) { _checked(std::move(outcome)); });
    }

private:
    void _checked(OneShotJob<PinCheck>::Outcome outcome)
    {
        // No value means the check itself failed, which is reported apart from a wrong PIN and
        // leaves the session closed.
        if (!outcome.value) {
            log_line("AdminGate", "PIN not checked: " + outcome.error);
            prompts_.critical(page_, QStringLiteral("Clearance Denied"),
                              QStringLiteral("The PIN could not be checked. Nothing was changed."));
            return _finish();
        }
        const PinCheck& check = *outcome.value;
        switch (check.result) {
        case PinCheck::Result::Throttled:
            prompts_.warn(page_, wording_.denied_title,
                          QStringLiteral("Too many incorrect PINs. Try again in %1.").arg(wait_text(check.wait)));
            return _finish();
        case PinCheck::Result::Rejected: {
            QString text = wording_.denied_text;
            // A wait here means that this wrong PIN has started a delay; Throttled above is the
            // answer to a try made during one.
            if (check.wait.count() > 0)
                text += QStringLiteral("\n\nToo many incorrect PINs: the next try is possible in %1.")
                            .arg(wait_text(check.wait));
            if (wording_.denied_as_warning)
                prompts_.warn(page_, wording_.denied_title, text);
            else
                prompts_.critical(page_, wording_.denied_title, text);
            return _finish();
        }
        case PinCheck::Result::Accepted:
            break;
        }
        // The session is not opened yet: a correct factory PIN only gives the right to replace it,
        // and cancelling that leaves everything locked.
        if (check.factory_pin)
            return _replace_factory_pin();
        db_.admin_session().open(check);
        _change();
    }

    void _replace_factory_pin()
    {
        const auto first = prompts_.ask_secret(
            page_, QStringLiteral("Replace the Factory PIN"),
            QStringLiteral("The factory Admin Security PIN must be replaced before any change.\n"
                           "New PIN (%1 to %2 characters, no spaces):")
                .arg(kMinAdminPinLength)
                .arg(kMaxAdminPinLength));
        if (!first)
            return _finish();
        // Both entries are trimmed before they are compared, so a stray blank at either end does
        // not count as a difference.
        const std::string pin = first->trimmed().toStdString();
        const auto again = prompts_.ask_secret(page_, QStringLiteral("Replace the Factory PIN"),
                                               QStringLiteral("Enter the new PIN again:"));
        // The second prompt may have been cancelled, so !again has to be tested before again is
        // dereferenced.
        if (!acceptable_admin_pin(pin) || pin == setting::kAdminPin.default_text || !again ||
            again->trimmed().toStdString() != pin) {
            prompts_.warn(page_, QStringLiteral("Invalid PIN"),
                          QStringLiteral("The new PIN was not accepted (it must be %1 to %2 characters without "
                                         "spaces, differ from the factory PIN and be typed twice alike). "
                                         "Nothing was changed.")
                              .arg(kMinAdminPinLength)
                              .arg(kMaxAdminPinLength));
            return _finish();
        }
        // As in check(), the job gets a plain pointer and a copy of the PIN rather than this
        // object.
        DatabaseManager* db = &db_;
        replace_job_.start(
            [db, pin](const std::atomic<bool>&) {
                db->set_admin_pin(pin);
                return true;
            },
            [this](OneShotJob<bool>::Outcome outcome) {
                if (!outcome.value) {
                    log_line("AdminGate", "New PIN not stored: " + outcome.error);
                    prompts_.critical(page_, QStringLiteral("Save Failed"),
                                      QStringLiteral("The new PIN could not be stored. Nothing was changed."));
                    return _finish();
                }
                log_line("AdminGate", "The factory administrator PIN was replaced");
                // The earlier result still says that the factory PIN was used, so the session is
                // opened with a fresh one: accepted, no wait, not the factory PIN.
                db_.admin_session().open(PinCheck{PinCheck::Result::Accepted, std::chrono::seconds(0), false});
                _change();
            });
    }

    // Finishes before running the change, so that a change which needs another unlock on this page
    // is not turned away by this one. The callback is moved to a local first, so it stays valid
    // even if the change destroys the page and this object with it.
    void _change()
    {
        auto change = std::move(change_);
        _finish();
        if (change)
            change();
    }

    void _finish()
    {
        // deleteLater() acts only once control is back in the event loop. Clearing the name frees
        // the page for a new check at once.
        setObjectName(QString());
        deleteLater();
    }

    QWidget* page_;
    DatabaseManager& db_;
    UserPrompts& prompts_;
    std::function<void()> change_;
    const AdminWording wording_;
    OneShotJob<PinCheck> check_job_{*this, "AdminGate"};
    OneShotJob<bool> replace_job_{*this, "AdminGate"};
};

} // namespace

void run_as_admin(QWidget* page, DatabaseManager& db, UserPrompts& prompts, std::function<void()> change,
                  const AdminWording& wording)
{
    // With an open session the change runs before this function returns; otherwise it runs later
    // from the job's callback, or not at all. Callers must not rely on it having run.
    if (db.admin_session().use()) {
        change();
        return;
    }
    // Tested before the prompt, so nobody types a PIN that would then be dropped.
    if (page->findChild<QObject*>(kUnlockName, Qt::FindDirectChildrenOnly))
        return; // a PIN is being checked for this page already
    const auto pin = prompts.ask_secret(page, wording.ask_title, wording.ask_label);
    if (pin)
        start_admin_unlock(page, db, prompts, *pin, std::move(change), wording);
}

void start_admin_unlock(QWidget* page, DatabaseManager& db, UserPrompts& prompts, const QString& pin,
                        std::function<void()> opened, const AdminWording& wording)
{
    // A blank PIN is ignored without a message and does not reach the session as a try. The busy
    // test is repeated because pages may call this directly.
    if (pin.trimmed().isEmpty() || page->findChild<QObject*>(kUnlockName, Qt::FindDirectChildrenOnly))
        return;
    auto* unlock = new AdminUnlock(page, db, prompts, std::move(opened), wording);
    unlock->check(pin.toStdString());
}

bool admin_still_open(QWidget* page, DatabaseManager& db, UserPrompts& prompts)
{
    if (db.admin_session().use())
        return true;
    prompts.warn(page, QStringLiteral("Changes Locked"),
                 QStringLiteral("The administrator session has locked. Nothing was changed; unlock with the "
                                "Admin Security PIN and try again."));
    return false;
}

AdminLockBar::AdminLockBar(DatabaseManager& db, PromptsGetter prompts, QWidget* parent)
    : QWidget(parent), db_(db), prompts_(std::move(prompts))
{
    setObjectName(QStringLiteral("adminLockBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("adminLockLabel"));
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("adminLockButton"));
    row->addWidget(label_, 1);
    row->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, &AdminLockBar::_on_button);
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, &AdminLockBar::refresh);
    poll_->start(kPollMs);
    // The opposite of the real state gets refresh() past its early return. The lock_changed it
    // emits comes before anyone can connect to the bar, so owners read shows_open() for the first
    // state.
    shown_open_ = !db_.admin_session().is_open(); // forces the first drawing
    refresh();
}

void AdminLockBar::refresh()
{
    // Asks is_open() and not use(): a poll each second must not count as the operator using the
    // session.
    const bool open = db_.admin_session().is_open();
    if (open == shown_open_)
        return;
    shown_open_ = open;
    label_->setText(open ? QStringLiteral("🔓 Administrator changes unlocked (they lock again when idle).")
                         : QStringLiteral("🔒 Locked: changes on this page need the Admin Security PIN. "
                                          "Viewing stays open."));
    button_->setText(open ? QStringLiteral("Lock") : QStringLiteral("Unlock"));
    emit lock_changed(open);
}

void AdminLockBar::_on_button()
{
    if (db_.admin_session().is_open()) {
        db_.admin_session().lock();
        refresh();
        return;
    }
    // The callback may come long after the click, so it holds a guarded pointer that turns null if
    // the bar is gone. The prompts are fetched at the click, so a replacement set since
    // construction is used.
    QPointer<AdminLockBar> self(this);
    run_as_admin(this, db_, prompts_(), [self] {
        if (self)
            self->refresh();
    });
}

} // namespace qv
