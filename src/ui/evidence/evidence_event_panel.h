#pragma once
// EvidenceEventPanel: one clock event in the evidence dialog: the face
// picture (or "picture missing"), the time, the camera, the figures that let
// the face count, and where its footage stands with "Play footage" when
// there is some to play. User-interface thread.

#include "ui/evidence/evidence_loading.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace qv {

// "Similarity 81%  ·  Face 96 px  ·  Sharpness 212.5  ·  Detector 0.99  ·  Yaw −6°  ·  Pitch 4°"
QString evidence_figures_text(const EvidenceFigures& figures);
// The footage line for a state ("Footage purged", "No footage (the camera was not recording)", ...).
QString footage_state_text(const FootageState& state, std::int64_t offset_ms);

class EvidenceEventPanel : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kPictureWidth = 112;
    static constexpr int kPictureHeight = 140;

    EvidenceEventPanel(const EvidenceItem& item, QWidget* parent = nullptr);

    void show_footage(const FootageState& state);
    // The heading: "Clock-in" or "Clock-out".
    QString heading() const;

    const EvidenceRecord& record() const { return record_; }
    const FootageState& footage() const { return footage_; }
    QLabel* picture_label() const { return picture_; }
    QLabel* figures_label() const { return figures_; }
    QLabel* time_label() const { return time_; }
    QLabel* camera_label() const { return camera_; }
    QLabel* footage_label() const { return footage_label_; }
    QPushButton* play_button() const { return play_button_; }

signals:
    void play_requested();

private:
    EvidenceRecord record_;
    FootageState footage_;
    QLabel* picture_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* camera_ = nullptr;
    QLabel* figures_ = nullptr;
    QLabel* footage_label_ = nullptr;
    QPushButton* play_button_ = nullptr;
};

} // namespace qv
