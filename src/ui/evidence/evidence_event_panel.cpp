/*
 * Draws one clock event as a panel: the face picture on the left, the time, camera, figures and
 * footage line on the right. The helpers turn stored values into display text. Everything but the
 * footage is final after construction; show_footage later sets that line and decides whether the
 * play button appears. The panel plays nothing itself and only passes the click on as a signal.
 */
#include "ui/evidence/evidence_event_panel.h"

#include "ui/evidence/evidence_player.h"
#include "ui/widgets/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The number is negated and a typographic minus put in front, so -12 reads "−12°" and not with a
// hyphen.
QString signed_degrees(int degrees)
{
    return degrees < 0 ? QStringLiteral("−%1°").arg(-degrees) : QStringLiteral("%1°").arg(degrees);
}

// "mm:ss" into the chunk.
QString media_time(std::int64_t offset_ms)
{
    // Negative offsets count as 0 and parts of a second are dropped: 125500 ms gives 125 s, shown
    // as "02:05". Minutes do not roll over into hours, so 75 minutes read "75:00".
    const std::int64_t seconds = std::max<std::int64_t>(0, offset_ms) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// "2026-12-02 08:55:00" from the stored "2026-12-02 08:55:00.123".
QString shown_time(const std::string& recorded_at)
{
    // The first 19 characters hold the date and the time to the second; shorter text is kept
    // whole.
    return QString::fromStdString(recorded_at.substr(0, std::min<std::size_t>(recorded_at.size(), 19)));
}

QLabel* line(QWidget* parent, const char* name)
{
    QLabel* label = plain_label(QString(), parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
}

} // namespace

QString evidence_figures_text(const EvidenceFigures& figures)
{
    // Similarity is a fraction shown as a rounded percentage: 0.876 gives 88%. The argument calls
    // must follow the order of the placeholders, since each one fills the lowest number left.
    return QStringLiteral("Similarity %1%  ·  Face %2 px  ·  Sharpness %3  ·  Detector %4  ·  Yaw %5  ·  Pitch %6")
        .arg(static_cast<int>(std::lround(figures.similarity * 100.0)))
        .arg(figures.face_height_px)
        .arg(figures.sharpness, 0, 'f', 1)
        .arg(figures.detector_score, 0, 'f', 2)
        .arg(signed_degrees(figures.yaw), signed_degrees(figures.pitch));
}

QString footage_state_text(const FootageState& state, std::int64_t offset_ms)
{
    // Only the file's name is shown, without its folder.
    const QString file = QString::fromStdString(state.chunk.filename().string());
    // There is no default case, so compilers can warn when a new kind is not handled; the return
    // after the switch serves a value outside the list.
    switch (state.kind) {
    case FootageState::Kind::NoFootage:
        return QStringLiteral("No footage (the camera was not recording)");
    case FootageState::Kind::Purged:
        return QStringLiteral("Footage purged");
    case FootageState::Kind::Recorded:
        return QStringLiteral("Footage: %1 at %2").arg(file, media_time(offset_ms));
    case FootageState::Kind::Recording:
        return QStringLiteral("Footage: %1 at %2 (still being recorded: plays as far as it is written)")
            .arg(file, media_time(offset_ms));
    case FootageState::Kind::Unanswered:
        return QStringLiteral("Footage unavailable: the storage did not answer");
    }
    return {};
}

EvidenceEventPanel::EvidenceEventPanel(const EvidenceItem& item, QWidget* parent) : QFrame(parent), record_(item.record)
{
    setObjectName(QStringLiteral("evidenceEvent"));
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(14);

    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("evidencePicture"));
    picture_->setFixedSize(kPictureWidth, kPictureHeight);
    picture_->setAlignment(Qt::AlignCenter);
    // A null image has two causes, told apart in the tooltip: the record names a picture that did
    // not load, or it never had one.
    if (item.picture.isNull()) {
        picture_->setText(QStringLiteral("picture missing"));
        picture_->setStyleSheet(QStringLiteral("QLabel { border: 1px dashed #94A3B8; color: #94A3B8; "
                                               "font-style: italic; }"));
        picture_->setToolTip(record_.picture ? QStringLiteral("The stored face picture cannot be read.")
                                             : QStringLiteral("The face picture could not be stored with this "
                                                              "clock event."));
    } else {
        // The picture is fitted inside the fixed frame with its proportions kept, so a face is
        // never stretched; the spare space stays empty around it.
        picture_->setPixmap(QPixmap::fromImage(item.picture)
                                .scaled(picture_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    row->addWidget(picture_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* heading_label = plain_label(heading(), this);
    heading_label->setObjectName(QStringLiteral("evidenceHeading"));
    heading_label->setStyleSheet(QStringLiteral("QLabel { font-size: 15px; font-weight: 800; }"));
    column->addWidget(heading_label);
    time_ = line(this, "evidenceTime");
    time_->setText(QStringLiteral("Time: %1").arg(shown_time(record_.recorded_at)));
    column->addWidget(time_);
    camera_ = line(this, "evidenceCamera");
    QString camera = QString::fromStdString(record_.camera_name);
    // The stored name comes first, then the camera's number, as in "Camera #3", and a dash when
    // the record has neither.
    if (camera.isEmpty())
        camera = record_.camera_id ? QStringLiteral("Camera #%1").arg(*record_.camera_id) : QStringLiteral("—");
    camera_->setText(QStringLiteral("Camera: %1").arg(camera));
    column->addWidget(camera_);
    figures_ = line(this, "evidenceFigures");
    figures_->setText(evidence_figures_text(record_.figures));
    column->addWidget(figures_);

    auto* footage_row = new QHBoxLayout;
    footage_label_ = line(this, "evidenceFootage");
    // With a footage reference the text is provisional until show_footage is called. Without one
    // the default state's text stays, because the dialog skips such panels.
    footage_label_->setText(record_.footage ? QStringLiteral("Checking footage…")
                                            : footage_state_text(FootageState{}, 0));
    play_button_ = new QPushButton(QStringLiteral("Play footage"), this);
    play_button_->setObjectName(QStringLiteral("evidencePlayButton"));
    play_button_->setToolTip(QStringLiteral("Plays the footage from %1 s before this moment (Admin Security PIN)")
                                 .arg(EvidencePlayer::kLeadInMs / 1000));
    // Stays hidden until show_footage receives a state that can be played.
    play_button_->setVisible(false);
    footage_row->addWidget(footage_label_, 1);
    footage_row->addWidget(play_button_);
    column->addLayout(footage_row);
    column->addStretch(1);
    row->addLayout(column, 1);

    // The signal does not say which event it is for; the dialog binds the panel's index when it
    // connects.
    connect(play_button_, &QPushButton::clicked, this, &EvidenceEventPanel::play_requested);
}

QString EvidenceEventPanel::heading() const
{
    // Every kind other than ClockIn is headed as a clock-out.
    return record_.event == ClockEventKind::ClockIn ? QStringLiteral("Clock-in") : QStringLiteral("Clock-out");
}

void EvidenceEventPanel::show_footage(const FootageState& state)
{
    // Kept because the dialog reads the state back when playback is requested, to choose the chunk
    // and to check that it can be played.
    footage_ = state;
    // The offset exists only with a footage reference; 0 stands in otherwise.
    footage_label_->setText(footage_state_text(state, record_.footage ? record_.footage->offset_ms : 0));
    // The same two kinds are accepted in EvidenceDialog::play. Change both together, or the button
    // would show and do nothing.
    const bool playable = state.kind == FootageState::Kind::Recorded || state.kind == FootageState::Kind::Recording;
    play_button_->setVisible(playable);
}

} // namespace qv
