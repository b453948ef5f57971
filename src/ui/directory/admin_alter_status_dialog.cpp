/*
 * Builds a modal form around one person's attendance record for the current shift day and writes
 * the administrator's override of it. The constructor fixes the day and loads the record first,
 * because the section builders read both to show today's state and to preselect the form. Changing
 * the status item adjusts the clock-out widgets through the choice table. Applying validates the
 * reason and times, checks the admin gate, then stores the change together with its audit entry.
 * Chime and confirmation follow only after the commit, and a failed check or write leaves the
 * dialog open with its entries intact.
 */
#include "ui/directory/admin_alter_status_dialog.h"

#include "attendance/attendance_ledger.h"

#include "database/admin_change.h"
#include "ui/shell/admin_gate.h"

#include "database/attendance_status.h"
#include "database/db_manager.h"
#include "database/time_of_day.h"
#include "ui/directory/directory_format.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/portraits.h"
#include "ui/shell/user_prompts.h"
#include "audio/chime.h"
#include "utils/clock.h"
#include "utils/time_format.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// The length is passed explicitly because a string_view carries its own size and need not end in a
// null character.
QString item_text(AdminStatusChoice choice)
{
    const std::string_view text = admin_status_item(choice).text;
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Zero-padded like the result of normalised_time, so proposed and typed times share one text form.
QString now_clock() { return now().time().toString(QStringLiteral("HH:mm:ss")); }

// A typed time as HH:MM:SS (two-digit fields, which the ledger's text
// comparisons need); nothing when the text is no time of day.
std::optional<std::string> normalised_time(const QString& typed)
{
    // Formatting the parsed time again supplies the padding: as text "9:05:00" sorts after
    // "10:00:00", while "09:05:00" sorts before it.
    const auto time = parse_time_of_day(typed.toStdString());
    if (!time)
        return std::nullopt;
    return time->toString(QStringLiteral("HH:mm:ss")).toStdString();
}

} // namespace

// The day comes from the ledger's shift_day for a stored employee, so it need not equal the
// calendar date; without an id the calendar date is used. It is settled once here, and every later
// read and write uses it even if midnight passes while the dialog is open.
AdminAlterStatusDialog::AdminAlterStatusDialog(const Employee& employee, DatabaseManager& db, UserPrompts& prompts,
                                               const QString& mode, QWidget* parent)
    : QDialog(parent), employee_(employee), db_(db), prompts_(prompts), mode_(mode),
      today_str_(iso_day(employee.id ? AttendanceLedger(db).shift_day(*employee.id, now()).day : now().date()))
{
    setObjectName(QStringLiteral("adminAlterStatusDialog"));
    setModal(true);
    setMinimumWidth(520);
    setWindowTitle(QStringLiteral("Admin Status Clearance — %1 (%2)")
                       .arg(QString::fromStdString(employee_.name), QString::fromStdString(employee_.code)));
    // An employee without an id matches nothing, so current_rec_ stays empty and the form treats
    // the day as having no record. Should several records match, the last one wins.
    for (const AttendanceRecord& record : db_.get_attendance_records(today_str_))
        if (employee_.id && record.employee_id == *employee_.id)
            current_rec_ = record;

    auto* column = new QVBoxLayout(this);
    column->addWidget(_build_header());
    column->addWidget(_build_today());
    column->addWidget(_build_form());
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    apply_button_ = new QPushButton(QStringLiteral("Apply Status Alteration"), this);
    apply_button_->setStyleSheet(QStringLiteral("QPushButton { background-color: #059669; color: white; }"));
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(apply_button_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_button_, &QPushButton::clicked, this, &AdminAlterStatusDialog::_apply);
}

QWidget* AdminAlterStatusDialog::_build_header()
{
    auto* header = new QFrame(this);
    auto* row = new QHBoxLayout(header);
    auto* portrait = new QLabel(header);
    portrait->setFixedSize(54, 54);
    QPixmap picture;
    if (employee_.photo_path && QFile::exists(QString::fromStdString(*employee_.photo_path)))
        picture = make_rounded_pixmap(QPixmap(QString::fromStdString(*employee_.photo_path)), 54, 54, 6);
    // One fallback covers a missing path, a missing file and a picture that came out null: the
    // initials are drawn at the same 54 by 54 size.
    if (picture.isNull())
        picture = make_initials_pixmap(
            initials_for(QString::fromStdString(employee_.name), QString::fromStdString(employee_.code)), 54, 54);
    portrait->setPixmap(picture);
    row->addWidget(portrait);
    auto* lines = new QVBoxLayout;
    auto* name = plain_label(QStringLiteral("%1  (%2)").arg(QString::fromStdString(employee_.name),
                                                           QString::fromStdString(employee_.code)),
                             header);
    name->setStyleSheet(QStringLiteral("QLabel { font-size: 15px; font-weight: 800; }"));
    auto* details = plain_label(QStringLiteral("%1 • %2 • Clearance Level %3")
                                    .arg(QString::fromStdString(employee_.department),
                                         employee_.role.empty() ? QStringLiteral("Staff")
                                                                : QString::fromStdString(employee_.role))
                                    .arg(employee_.access_level),
                                header);
    lines->addWidget(name);
    lines->addWidget(details);
    row->addLayout(lines, 1);
    return header;
}

QWidget* AdminAlterStatusDialog::_build_today()
{
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("statsBox"));
    auto* column = new QVBoxLayout(box);
    // The status is escaped because the label below renders rich text for its bold tag; unescaped,
    // a "<" in the stored word would be read as markup.
    const QString status = current_rec_ ? QString::fromStdString(current_rec_->status).toHtmlEscaped()
                                        : QStringLiteral("Not Checked In (Offline)");
    state_label_ = new QLabel(QStringLiteral("Today (%1) Current Status:  <b>%2</b>")
                                  .arg(QString::fromStdString(today_str_), status),
                              box);
    state_label_->setTextFormat(Qt::RichText);
    column->addWidget(state_label_);
    const auto stored_or_dash = [](const std::string& text) {
        return text.empty() ? QStringLiteral("—") : QString::fromStdString(text);
    };
    // These defaults are what a day without a record shows: two dashes and "0s".
    QString in = QStringLiteral("—");
    QString out = QStringLiteral("—");
    QString dwell = QStringLiteral("0s");
    if (current_rec_) {
        in = stored_or_dash(current_rec_->first_seen);
        // Without a clock-out the last sighting stands in for it, so the "Check-Out" shown may be
        // a last_seen time. A dash appears only when both are empty.
        out = stored_or_dash(current_rec_->check_out.empty() ? current_rec_->last_seen : current_rec_->check_out);
        dwell = format_duration(current_rec_->total_active_seconds);
    }
    auto* times = new QLabel(QStringLiteral("Check-In: %1  |  Check-Out: %2  |  Active Dwell: %3").arg(in, out, dwell),
                             box);
    // Plain text is forced because a QLabel otherwise guesses the format and could render stored
    // text as markup.
    times->setTextFormat(Qt::PlainText);
    column->addWidget(times);
    if (current_rec_ && !current_rec_->alteration_reason.empty()) {
        auto* log_box = new QFrame(box);
        log_box->setObjectName(QStringLiteral("auditLogBox"));
        auto* log_column = new QVBoxLayout(log_box);
        auto* heading = new QLabel(QStringLiteral("Previous Audit Log:"), log_box);
        heading->setStyleSheet(QStringLiteral("QLabel { font-weight: 700; }"));
        auto* log_lines = new QLabel(QString::fromStdString(current_rec_->alteration_reason), log_box);
        // The log contains reasons typed by administrators, so it is shown literally, whatever
        // characters they used.
        log_lines->setTextFormat(Qt::PlainText);
        log_lines->setWordWrap(true);
        log_column->addWidget(heading);
        log_column->addWidget(log_lines);
        column->addWidget(log_box);
    }
    return box;
}

QWidget* AdminAlterStatusDialog::_build_form()
{
    auto* host = new QWidget(this);
    auto* form = new QFormLayout(host);
    status_box_ = new QComboBox(host);
    for (const AdminStatusItem& item : admin_status_items())
        status_box_->addItem(item_text(item.choice));
    // No record gives an empty status, which matches neither floor status below and so leads to
    // Present being preselected.
    const std::string today = current_rec_ ? current_rec_->status : std::string();
    // The preselection proposes the opposite of the current state: Present or On Break offers
    // Left, while anything else, such as Late, Absent or no record, offers Present.
    const bool on_floor_now = today == status::kPresent || today == status::kOnBreak;
    const AdminStatusChoice preselected = on_floor_now ? AdminStatusChoice::Left : AdminStatusChoice::Present;
    // Selects by the item's text, so it must go through the same item_text that filled the box.
    status_box_->setCurrentText(item_text(preselected));

    clock_in_edit_ = new QLineEdit(current_rec_ && !current_rec_->first_seen.empty()
                                       ? QString::fromStdString(current_rec_->first_seen)
                                       : now_clock(),
                                   host);
    // A clock-out is proposed whenever the preselected item is a departure:
    // applying it at once then records a real clock-out, not a "Left" that
    // still looks eligible for a gaze clock-out.
    const bool has_check_out = current_rec_ && !current_rec_->check_out.empty();
    clock_out_edit_ = new QLineEdit(has_check_out || on_floor_now ? now_clock() : QString(), host);
    clock_out_edit_->setPlaceholderText(QStringLiteral("Leave empty for active floor status"));
    clear_box_ = new QCheckBox(
        QStringLiteral("Clear Clock-Out Timestamp (Enable active floor presence & gaze clockout)"), host);
    // A ticked box makes _apply ignore the clock-out text. It therefore starts ticked only for
    // Present and unticked for the proposed departure, matching what _on_status_changed would set.
    clear_box_->setChecked(preselected == AdminStatusChoice::Present);
    admin_edit_ = new QLineEdit(QStringLiteral("Admin"), host);
    reason_edit_ = new QPlainTextEdit(host);
    reason_edit_->setFixedHeight(65);
    reason_edit_->setPlaceholderText(QStringLiteral(
        "Mandatory: Enter administrative reason for altering this status (e.g., manager approved late arrival, "
        "remote duty, manual clock out correction)..."));

    form->addRow(QStringLiteral("Target Attendance Status *:"), status_box_);
    form->addRow(QStringLiteral("Clock-In Time (HH:MM:SS):"), clock_in_edit_);
    form->addRow(QStringLiteral("Clock-Out Time (HH:MM:SS):"), clock_out_edit_);
    form->addRow(clear_box_);
    form->addRow(QStringLiteral("Admin Authority Name *:"), admin_edit_);
    form->addRow(QStringLiteral("Alteration Audit Reason *:"), reason_edit_);
    // Connected last on purpose: the slot uses clear_box_ and clock_out_edit_, which do not exist
    // yet when the preselection above changes the current text.
    connect(status_box_, &QComboBox::currentTextChanged, this, &AdminAlterStatusDialog::_on_status_changed);
    return host;
}

void AdminAlterStatusDialog::_on_status_changed(const QString& item)
{
    // The item is found again by its exact text; a text outside the table leaves both clock-out
    // widgets untouched.
    const AdminStatusItem* chosen = admin_status_item_for_text(item.toStdString());
    if (!chosen)
        return;
    // Items marked Keep, such as Absent, match neither branch, so the box and the time stay as the
    // administrator left them.
    if (chosen->clock_out == ClockOutOnChoice::Clear) {
        clear_box_->setChecked(true);
        clock_out_edit_->clear();
    } else if (chosen->clock_out == ClockOutOnChoice::Propose) {
        clear_box_->setChecked(false);
        // A time already entered survives switching between departure items, for example from Left
        // to Early Departure; only an empty field receives the current time.
        if (clock_out_edit_->text().trimmed().isEmpty())
            clock_out_edit_->setText(now_clock());
    }
}

void AdminAlterStatusDialog::_apply()
{
    // Trimming comes before the check, so a reason made of blanks or line breaks counts as
    // missing.
    const QString reason = reason_edit_->toPlainText().trimmed();
    if (reason.isEmpty()) {
        prompts_.warn(this, QStringLiteral("Audit Reason Required"),
                      QStringLiteral("You must provide an administrative reason to alter attendance records."));
        return;
    }
    QString admin = admin_edit_->text().trimmed();
    if (admin.isEmpty())
        admin = QStringLiteral("Admin");
    // Turns the shown text into the ledger's word, so the Left item with its bracketed explanation
    // is stored as plain kLeft. The comparisons below rely on that word, not on the item text.
    const std::string status = stored_status_for_item(status_box_->currentText().toStdString());

    // Times are stored only when they read as times of day: the ledger,
    // the live durations and the monthly metrics all parse them.
    const QString typed_in = clock_in_edit_->text().trimmed();
    // An emptied clock-in field means "now" rather than an error; only text that fails to parse
    // stops the change.
    const auto in = typed_in.isEmpty() ? std::optional<std::string>(now_clock().toStdString())
                                       : normalised_time(typed_in);
    if (!in) {
        prompts_.warn(this, QStringLiteral("Invalid Time"),
                      QStringLiteral("Clock-In Time must be a time of day as HH:MM:SS (00:00:00 to 23:59:59)."));
        return;
    }
    // Stays empty unless a clock-out really applies, and the last-seen values and the closing
    // message below both branch on that.
    std::string out;
    const QString typed_out = clock_out_edit_->text().trimmed();
    // The field is parsed only if it will be used. With the box ticked, or a status that
    // is_clock_in_status accepts, even "99:99" is skipped without a warning and no clock-out is
    // stored.
    if (!typed_out.isEmpty() && !clear_box_->isChecked() && !status::is_clock_in_status(status)) {
        const auto parsed = normalised_time(typed_out);
        if (!parsed) {
            prompts_.warn(this, QStringLiteral("Invalid Time"),
                          QStringLiteral("Clock-Out Time must be a time of day as HH:MM:SS (00:00:00 to 23:59:59), "
                                         "or empty."));
            return;
        }
        out = *parsed;
    }

    const QString stamp = now().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // All four values go into one arg call, so a "%1" typed in the reason stays literal instead of
    // being replaced by a later argument.
    const QString note =
        QStringLiteral("[%1 by %2] Changed to '%3': %4").arg(stamp, admin, QString::fromStdString(status), reason);

    AdminStatusChange change;
    change.employee_id = employee_.id.value_or(0);
    change.date = today_str_;
    change.status = status;
    change.first_seen = *in;
    change.check_out = out;
    // Both last-seen variants are filled in here. With clock-in 09:00:00, no clock-out and a
    // current time of 14:20:05, the first is 09:00:00 and the second 14:20:05; with a clock-out of
    // 17:30:00 both are 17:30:00.
    change.last_seen_if_new = out.empty() ? *in : out;
    change.last_seen_if_kept = out.empty() ? now_clock().toStdString() : out;
    change.active_seconds_if_new = (status == status::kPresent || status == status::kOnBreak) ? 60 : 0;
    change.note = note.toStdString();
    // Asked after validation and directly before the write, since a PIN verified at opening says
    // nothing about the moment of applying. A refusal returns without storing anything.
    if (!admin_still_open(this, db_, prompts_))
        return; // locked while the dialog was open
    try {
        AdminChange audited(db_);
        // The old status is read afresh because current_rec_ dates from the opening of the dialog.
        // This must precede the change, or the audit entry would name the new status as the old
        // one.
        std::string before = "no record";
        for (const AttendanceRecord& record : db_.get_attendance_records(change.date))
            if (record.employee_id == change.employee_id)
                before = record.status;
        db_.apply_admin_status_change(change);
        audited.record("Status of " + employee_.code + " " + employee_.name + " on " + change.date, before,
                       change.status);
        // Comes last, so an exception from the change or from its audit entry skips the commit.
        audited.commit();
    } catch (const std::exception& error) {
        // The dialog is not closed here, so the administrator can try again without retyping the
        // reason.
        prompts_.critical(this, QStringLiteral("Database Error"),
                          QStringLiteral("Failed to alter status: %1").arg(QString::fromUtf8(error.what())));
        return;
    }

    // Runs after the commit, so a sound is never heard for a change that failed. Late, excused and
    // absent statuses stay silent.
    try {
        if (status == status::kLeft || status == status::kEarlyDeparture)
            play_checkout_beep(&db_);
        else if (status == status::kPresent || status == status::kOnBreak)
            play_checkin_beep(&db_);
    } catch (...) {
        // A chime never costs the change.
    }

    const QString shown_out = out.empty() ? QStringLiteral("None (Active on Floor)") : QString::fromStdString(out);
    prompts_.inform(this, QStringLiteral("Status Altered Successfully"),
                    QStringLiteral("Successfully altered status for %1 to '%2'!\n\nCheck-In: %3  |  Check-Out: %4\n%5\n"
                                   "Audit Log Recorded.")
                        .arg(QString::fromStdString(employee_.name), QString::fromStdString(status),
                             QString::fromStdString(*in), shown_out,
                             out.empty() ? QStringLiteral("Employee is active on-floor and ELIGIBLE AGAIN for camera "
                                                          "gaze clock-out.")
                                         : QStringLiteral("Employee is clocked out for today.")));
    // The only path to an accepted result, so a caller can take it to mean that the change was
    // committed.
    accept();
}

} // namespace qv
