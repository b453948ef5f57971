/*
 * Shows the clock events stored for one attendance row and plays their footage. The constructor
 * builds the widgets and starts a job that loads the events; its result creates one panel an event
 * and starts a second job that looks for the footage, whose result completes the panels. A panel's
 * play request passes the administrator gate before it reaches the single player that all panels
 * share. Footage states are matched to panels by position, so both lists must keep the loaded
 * order.
 */
#include "ui/evidence/evidence_dialog.h"

#include "database/db_manager.h"
#include "ui/evidence/evidence_event_panel.h"
#include "ui/evidence/evidence_player.h"
#include "ui/shell/admin_gate.h"
#include "ui/shell/user_prompts.h"
#include "utils/log.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr const char* kLog = "Evidence";

AdminWording footage_wording()
{
    AdminWording wording;
    wording.ask_label = QStringLiteral("Footage plays only in the administrator session. Enter the Admin Security "
                                       "PIN:");
    wording.denied_text = QStringLiteral("Incorrect Admin Security PIN! The footage was not played.");
    return wording;
}

} // namespace

EvidenceDialog::EvidenceDialog(DatabaseManager& db, UserPrompts& prompts, EvidenceSubject subject, QWidget* parent)
    : QDialog(parent), db_(db), prompts_(prompts), subject_(std::move(subject))
{
    setObjectName(QStringLiteral("evidenceDialog"));
    setWindowTitle(QStringLiteral("Evidence: %1, %2").arg(subject_.person, subject_.date));
    setMinimumSize(720, 560);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);

    status_ = new QLabel(QStringLiteral("Loading…"), this);
    status_->setObjectName(QStringLiteral("evidenceStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    column->addWidget(status_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    events_ = new QVBoxLayout(list);
    events_->setContentsMargins(0, 0, 0, 0);
    // The stretch stays the last item and pushes the panels to the top; _on_rows inserts in front
    // of it.
    events_->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    player_ = new EvidencePlayer(this);
    player_->hide();
    column->addWidget(player_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    // The job holds only the database, which outlives every page.
    DatabaseManager* database = &db_;
    // The row id is copied into the job, so the work reads no member of the dialog; only the
    // completion handler uses this.
    rows_job_.start([database, id = subject_.attendance_id](const std::atomic<bool>&) {
        return load_evidence_items(*database, id);
    },
                    [this](auto outcome) { _on_rows(std::move(outcome)); }, kReadTimeout);
}

void EvidenceDialog::_on_rows(OneShotJob<std::vector<EvidenceItem>>::Outcome outcome)
{
    // A missing value means failure or timeout. Both are logged and end the loading here; only the
    // wording on screen tells them apart.
    if (!outcome.value) {
        log_line(kLog, "Evidence of attendance row " + std::to_string(subject_.attendance_id) +
                           " not read: " + outcome.error);
        status_->setText(outcome.timed_out ? QStringLiteral("The evidence could not be read: the data folder did "
                                                            "not answer.")
                                           : QStringLiteral("The evidence could not be read."));
        return;
    }
    // An empty list is a successful read with nothing stored, so it gets its own text and no
    // footage job is started.
    if (outcome.value->empty()) {
        status_->setText(QStringLiteral("No evidence is stored for this row."));
        return;
    }
    status_->setText(QStringLiteral("%1 clock event(s) with the face the camera saw.").arg(outcome.value->size()));
    std::vector<std::optional<FootageReference>> references;
    for (const EvidenceItem& item : *outcome.value) {
        auto* shown = new EvidenceEventPanel(item, this);
        // Taken before the panel is appended, so it equals the panel's position: the first gets 0.
        // The lambda copies it, as the local ends with the loop pass.
        const int index = static_cast<int>(panels_.size());
        connect(shown, &EvidenceEventPanel::play_requested, this, [this, index] { play(index); });
        // count() - 1 is the place of the trailing stretch: the first panel goes in at 0, the
        // second at 1, which keeps the loaded order.
        events_->insertWidget(events_->count() - 1, shown);
        panels_.push_back(shown);
        // Events without footage add an empty reference too; skipping them would shift the later
        // states onto the wrong panels.
        references.push_back(item.record.footage);
    }
    DatabaseManager* database = &db_;
    // The job works on its own copy of the references and never touches the panels, which belong
    // to the window's thread.
    footage_job_.start(
        [database, references](const std::atomic<bool>& cancel) {
            std::vector<FootageState> states;
            // Cancellation is checked before each lookup. The remaining entries are then filled as
            // unanswered without asking the storage, so there is still one state for each
            // reference.
            for (const auto& reference : references)
                states.push_back(cancel ? FootageState{FootageState::Kind::Unanswered, {}}
                                        : locate_footage(*database, reference));
            return states;
        },
        [this](auto outcome) { _on_footage(std::move(outcome)); }, kReadTimeout);
}

void EvidenceDialog::_on_footage(OneShotJob<std::vector<FootageState>>::Outcome outcome)
{
    // No return here: the panels still say that footage is being checked, and the loop below must
    // replace that text.
    if (!outcome.value)
        log_line(kLog, "Footage of attendance row " + std::to_string(subject_.attendance_id) +
                           " not checked: " + outcome.error);
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        // Such a panel has shown its final text since it was built.
        if (!panels_[i]->record().footage)
            continue;
        // A failed job or a list that is too short leaves the panel with the unanswered state,
        // which offers no play button.
        panels_[i]->show_footage(outcome.value && i < outcome.value->size()
                                     ? (*outcome.value)[i]
                                     : FootageState{FootageState::Kind::Unanswered, {}});
    }
}

void EvidenceDialog::play(int index)
{
    if (index < 0 || index >= event_count())
        return;
    const EvidenceEventPanel* shown = panel(index);
    const FootageState state = shown->footage();
    // The first test also guards the dereference below. An event whose footage is purged,
    // unanswered or not yet checked is ignored, even when play is called directly.
    if (!shown->record().footage ||
        (state.kind != FootageState::Kind::Recorded && state.kind != FootageState::Kind::Recording))
        return;
    const std::int64_t moment_ms = shown->record().footage->offset_ms;
    const QString caption = QStringLiteral("%1 · %2").arg(shown->heading(), shown->camera_label()->text());
    // The dialog may be destroyed before the gate runs the action, and this pointer then becomes
    // null. State, moment and caption are copied for the same reason.
    QPointer<EvidenceDialog> self(this);
    run_as_admin(
        this, db_, prompts_,
        [self, state, moment_ms, caption] {
            if (!self)
                return;
            self->player_->show();
            // The flag tells the player that the chunk is still being written. The moment is the
            // event's offset within the chunk, in milliseconds.
            self->player_->play(state.chunk, moment_ms, state.kind == FootageState::Kind::Recording, caption);
        },
        footage_wording());
}

void show_evidence(QWidget* parent, DatabaseManager& db, UserPrompts& prompts, const EvidenceSubject& subject)
{
    // The dialog lives on the stack, so run_dialog has to return only after it has closed.
    EvidenceDialog dialog(db, prompts, subject, parent);
    prompts.run_dialog(dialog);
}

} // namespace qv
