#include "ui/learner/learner_checklist.h"

#include "ui/widgets/portraits.h"
#include "vision/pose_calibration.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QVBoxLayout>

namespace qv {
namespace {

constexpr int kThumbWidth = 36;
constexpr int kThumbHeight = 44;

} // namespace

LearnerChecklist::LearnerChecklist(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = new QHBoxLayout();
    heading->addWidget(new QLabel(QStringLiteral("Calibration Progress:"), this));
    heading->addStretch(1);
    progress_label_ = new QLabel(QStringLiteral("0 / 5 Poses"), this);
    progress_label_->setObjectName(QStringLiteral("learnerProgressLabel"));
    progress_label_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    heading->addWidget(progress_label_);
    column->addLayout(heading);
    progress_bar_ = new QProgressBar(this);
    progress_bar_->setRange(0, kPosesForFullCalibration);
    progress_bar_->setValue(0);
    progress_bar_->setTextVisible(false);
    progress_bar_->setFixedHeight(8);
    column->addWidget(progress_bar_);

    for (const PoseTarget& target : kPoseTargets) {
        Row row;
        row.frame = new QWidget(this);
        row.frame->setObjectName(QStringLiteral("learnerChecklistRow"));
        row.frame->setAttribute(Qt::WA_StyledBackground, true);
        auto* line = new QHBoxLayout(row.frame);
        line->setContentsMargins(8, 6, 8, 6);
        row.thumbnail = new QLabel(row.frame);
        row.thumbnail->setFixedSize(kThumbWidth, kThumbHeight);
        row.thumbnail->setStyleSheet(QStringLiteral("background-color: #E2E8F0; border-radius: 4px;"));
        line->addWidget(row.thumbnail);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        auto* title = new QLabel(QString::fromUtf8(target.title), row.frame);
        // The rows are light in both themes, so the title is dark in both.
        title->setStyleSheet(QStringLiteral("font-weight: bold; color: #0F172A;"));
        auto* instruction = new QLabel(QString::fromUtf8(target.instruction), row.frame);
        instruction->setStyleSheet(QStringLiteral("color: #64748B; font-size: 11px;"));
        texts->addWidget(title);
        texts->addWidget(instruction);
        line->addLayout(texts, 1);
        row.status = new QLabel(row.frame);
        row.status->setObjectName(QStringLiteral("learnerPoseStatus"));
        line->addWidget(row.status);
        column->addWidget(row.frame);
        _style_row(row, false);
        rows_.emplace(target.key, row);
    }
}

void LearnerChecklist::_style_row(Row& row, bool done)
{
    row.frame->setStyleSheet(done ? QStringLiteral("QWidget#learnerChecklistRow { background-color: #F0FDF4; border: 1px "
                                                   "solid #86EFAC; border-radius: 8px; }")
                                  : QStringLiteral("QWidget#learnerChecklistRow { background-color: #F8FAFC; border: 1px "
                                                   "solid #E2E8F0; border-radius: 8px; }"));
    row.status->setText(done ? QStringLiteral("Done") : QStringLiteral("Pending"));
    row.status->setStyleSheet(done ? QStringLiteral("QLabel { background-color: #ECFDF5; color: #059669; font-weight: "
                                                    "bold; border-radius: 6px; padding: 2px 8px; }")
                                   : QStringLiteral("QLabel { background-color: #F1F5F9; color: #94A3B8; font-weight: "
                                                    "bold; border-radius: 6px; padding: 2px 8px; }"));
}

void LearnerChecklist::mark_done(const std::string& key, const QImage& crop)
{
    const auto found = rows_.find(key);
    if (found == rows_.end())
        return;
    _style_row(found->second, true);
    found->second.thumbnail->setPixmap(make_rounded_pixmap(QPixmap::fromImage(crop), kThumbWidth, kThumbHeight, 4));
}

void LearnerChecklist::set_count(int count)
{
    progress_bar_->setValue(std::min(count, kPosesForFullCalibration));
    progress_label_->setText(QStringLiteral("%1 / 5 Poses").arg(count));
}

void LearnerChecklist::reset()
{
    for (auto& [key, row] : rows_) {
        _style_row(row, false);
        row.thumbnail->clear();
    }
    set_count(0);
}

QLabel* LearnerChecklist::status_label(const std::string& key) const
{
    const auto found = rows_.find(key);
    return found == rows_.end() ? nullptr : found->second.status;
}

QLabel* LearnerChecklist::thumbnail(const std::string& key) const
{
    const auto found = rows_.find(key);
    return found == rows_.end() ? nullptr : found->second.thumbnail;
}

} // namespace qv
