#pragma once
// EvidenceDialog: the evidence of one attendance row (its clock-in and
// clock-outs): each event's face picture, time, camera and figures, and its
// footage, which plays from a few seconds before the moment inside the
// administrator session. The rows, the pictures and the footage checks are
// read off the window's thread ("Loading…" meanwhile); a storage that does
// not answer is said so, never waited for. User-interface thread.

#include "threads/one_shot_job.h"
#include "ui/evidence/evidence_loading.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace qv {

class DatabaseManager;
class EvidenceEventPanel;
class EvidencePlayer;
class UserPrompts;

// Which row the dialog is about, and how the page that opened it names it.
struct EvidenceSubject {
    std::int64_t attendance_id = 0;
    QString person;
    QString date;
};

class EvidenceDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kReadTimeout{10000};

    EvidenceDialog(DatabaseManager& db, UserPrompts& prompts, EvidenceSubject subject, QWidget* parent = nullptr);

    // Plays the footage of event `index` (asks for the PIN when the session is closed).
    void play(int index);

    const EvidenceSubject& subject() const { return subject_; }
    // True while the rows or the footage checks are still being read.
    bool loading() const { return rows_job_.busy() || footage_job_.busy(); }
    QLabel* status_label() const { return status_; }
    int event_count() const { return static_cast<int>(panels_.size()); }
    EvidenceEventPanel* panel(int index) const { return panels_.at(static_cast<std::size_t>(index)); }
    EvidencePlayer* player() const { return player_; }

private:
    void _on_rows(OneShotJob<std::vector<EvidenceItem>>::Outcome outcome);
    void _on_footage(OneShotJob<std::vector<FootageState>>::Outcome outcome);

    DatabaseManager& db_;
    UserPrompts& prompts_;
    const EvidenceSubject subject_;
    QLabel* status_ = nullptr;
    QVBoxLayout* events_ = nullptr;
    std::vector<EvidenceEventPanel*> panels_;
    EvidencePlayer* player_ = nullptr;
    OneShotJob<std::vector<EvidenceItem>> rows_job_{*this, "Evidence"};
    OneShotJob<std::vector<FootageState>> footage_job_{*this, "Evidence"};
};

// Opens the dialog modally through the prompts (so tests can look at it).
void show_evidence(QWidget* parent, DatabaseManager& db, UserPrompts& prompts, const EvidenceSubject& subject);

} // namespace qv
