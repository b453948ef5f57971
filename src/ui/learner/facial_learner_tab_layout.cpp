// The studio's widgets: header, camera card (source, status bar, canvas,
// capture buttons, PTZ panel) and person card (people, portrait, badge,
// checklist, save).

#include "ui/learner/facial_learner_tab.h"
#include "ui/widgets/plain_text.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {
namespace {

QFrame* card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("learnerCard"));
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

} // namespace

QWidget* FacialLearnerTab::_build_header()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout();
    auto* title = new QLabel(QStringLiteral("Facial Learner Studio — Multi-Pose Biometric Calibration"), header);
    title->setObjectName(QStringLiteral("contextTitle"));
    auto* subtitle = new QLabel(QStringLiteral("Calibrate personnel across 3D facial angles (Front, Left/Right Profile, "
                                               "Tilt) using connected CCTV. Only learned faces are recognized."),
                                header);
    subtitle->setObjectName(QStringLiteral("mutedTitle"));
    subtitle->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    auto* badge = new QLabel(QStringLiteral("OFFICE & FACTORY EXCLUSIVE"), header);
    badge->setStyleSheet(QStringLiteral("QLabel { background-color: #EEF2FF; color: #4338CA; font-weight: 800; "
                                        "border: 1px solid #C7D2FE; border-radius: 10px; padding: 4px 10px; }"));
    row->addWidget(badge, 0, Qt::AlignTop);
    return header;
}

QWidget* FacialLearnerTab::_build_camera_card()
{
    QFrame* frame = card(this);
    auto* row = new QHBoxLayout(frame);
    auto* column = new QVBoxLayout();

    auto* source_row = new QHBoxLayout();
    source_row->addWidget(new QLabel(QStringLiteral("Camera Source:"), frame));
    camera_combo_ = new QComboBox(frame);
    camera_combo_->setObjectName(QStringLiteral("learnerCameraCombo"));
    camera_combo_->setMinimumWidth(240);
    source_row->addWidget(camera_combo_, 1);
    start_button_ = new QPushButton(QStringLiteral("Start Camera"), frame);
    start_button_->setObjectName(QStringLiteral("learnerStartButton"));
    source_row->addWidget(start_button_);
    column->addLayout(source_row);

    status_bar_ = new QLabel(frame);
    status_bar_->setObjectName(QStringLiteral("learnerStatusBar"));
    status_bar_->setAlignment(Qt::AlignCenter);
    column->addWidget(status_bar_);

    canvas_ = new QLabel(frame);
    canvas_->setObjectName(QStringLiteral("learnerCanvas"));
    // Small enough that the canvas never runs under the pan/tilt panel on a
    // 1600 px window; the picture scales to whatever room it gets.
    canvas_->setMinimumSize(480, 320);
    canvas_->setAlignment(Qt::AlignCenter);
    canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    canvas_->setStyleSheet(QStringLiteral("QLabel { background-color: #0F172A; color: #94A3B8; border-radius: 10px; }"));
    column->addWidget(canvas_, 1);

    auto* buttons = new QHBoxLayout();
    capture_button_ = new QPushButton(QStringLiteral("Capture Current Pose"), frame);
    capture_button_->setObjectName(QStringLiteral("learnerCaptureButton"));
    auto_scan_button_ = new QPushButton(QStringLiteral("Auto-Scan 360° Sequence"), frame);
    auto_scan_button_->setObjectName(QStringLiteral("learnerAutoScanButton"));
    auto_scan_button_->setCheckable(true);
    reset_button_ = new QPushButton(QStringLiteral("Reset Scan"), frame);
    reset_button_->setObjectName(QStringLiteral("learnerResetButton"));
    buttons->addWidget(capture_button_);
    buttons->addWidget(auto_scan_button_);
    buttons->addWidget(reset_button_);
    column->addLayout(buttons);
    row->addLayout(column, 1);

    ptz_panel_ = new LearnerPtzPanel(frame);
    ptz_panel_->setFixedWidth(280);
    row->addWidget(ptz_panel_);
    return frame;
}

QWidget* FacialLearnerTab::_build_person_card()
{
    QFrame* frame = card(this);
    frame->setFixedWidth(440);
    auto* column = new QVBoxLayout(frame);
    column->addWidget(new QLabel(QStringLiteral("Select Personnel to Calibrate:"), frame));
    employee_combo_ = new QComboBox(frame);
    employee_combo_->setObjectName(QStringLiteral("learnerEmployeeCombo"));
    column->addWidget(employee_combo_);

    auto* person = new QHBoxLayout();
    portrait_label_ = new QLabel(frame);
    portrait_label_->setObjectName(QStringLiteral("learnerPortrait"));
    portrait_label_->setFixedSize(50, 62);
    portrait_label_->setAlignment(Qt::AlignCenter);
    portrait_label_->setStyleSheet(QStringLiteral("QLabel { background-color: #E2E8F0; color: #64748B; "
                                                  "border-radius: 8px; font-size: 10px; }"));
    person->addWidget(portrait_label_);
    auto* texts = new QVBoxLayout();
    name_label_ = plain_label(QString(), frame);
    name_label_->setStyleSheet(QStringLiteral("font-weight: 800; font-size: 15px;"));
    role_label_ = plain_label(QString(), frame);
    role_label_->setObjectName(QStringLiteral("mutedTitle"));
    badge_label_ = new QLabel(frame);
    badge_label_->setObjectName(QStringLiteral("learnerCalibrationBadge"));
    texts->addWidget(name_label_);
    texts->addWidget(role_label_);
    texts->addWidget(badge_label_);
    person->addLayout(texts, 1);
    column->addLayout(person);

    checklist_ = new LearnerChecklist(frame);
    column->addWidget(checklist_);
    column->addStretch(1);
    save_button_ = new QPushButton(QStringLiteral("Hardcode Calibration to Card"), frame);
    save_button_->setObjectName(QStringLiteral("learnerSaveButton"));
    save_button_->setStyleSheet(QStringLiteral("QPushButton { background-color: #059669; color: white; font-weight: bold; "
                                               "padding: 8px; border-radius: 8px; } QPushButton:disabled { "
                                               "background-color: #A7F3D0; }"));
    save_button_->setEnabled(false);
    column->addWidget(save_button_);
    return frame;
}

} // namespace qv
