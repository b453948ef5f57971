/*
 * Shows five limit fields filled from the stored settings and, beside them, a grid of labels that
 * a timer refills from checks_. The marks compare each measurement with the value now in the
 * field, saved or not, whereas the verdict is taken from the record itself, so the two can differ
 * while a limit is being edited. Saving passes through run_as_admin to _save_unlocked, which
 * writes the five limits in one AdminChange and then redraws the figures.
 */
#include "ui/settings/quality_gate_card.h"

#include "database/admin_change.h"
#include "settings/setting_values.h"
#include "ui/settings/settings_store.h"
#include "ui/shell/admin_gate.h"
#include "ui/shell/user_prompts.h"
#include "ui/widgets/settings_card.h"
#include "video/recent_face_checks.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <exception>

namespace qv {

namespace {

constexpr const char* kMissColour = "#DC2626";
constexpr const char* kPassColour = "#16A34A";

QSpinBox* whole_spin(DatabaseManager& db, const SettingKey& key, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    // The range must be set before the value: a new spin box accepts 0 to 99 and would cut a
    // stored 120 down to 99.
    spin->setRange(static_cast<int>(key.min), static_cast<int>(key.max));
    spin->setValue(static_cast<int>(stored_number(db, key)));
    spin->setFixedWidth(110);
    return spin;
}

QDoubleSpinBox* decimal_spin(DatabaseManager& db, const SettingKey& key, int decimals, double step, QWidget* parent)
{
    auto* spin = new QDoubleSpinBox(parent);
    // Decimals come first because the range and the value are rounded to them, and the range comes
    // before the value, which would otherwise be held to the default limit of 99.99.
    spin->setDecimals(decimals);
    spin->setRange(key.min, key.max);
    spin->setSingleStep(step);
    spin->setValue(stored_number(db, key));
    spin->setFixedWidth(110);
    return spin;
}

// The verdict as the card names it: unlike the live view's label it tells a
// low detector score from a blurred face.
QString verdict_word(FaceQualityVerdict verdict)
{
    // There is no default case, so a compiler that checks enum switches can report a verdict added
    // later; until it has a case here it shows as empty text.
    switch (verdict) {
    case FaceQualityVerdict::Good:
        return QStringLiteral("passes");
    case FaceQualityVerdict::TooSmall:
        return QStringLiteral("too small");
    case FaceQualityVerdict::Turned:
        return QStringLiteral("turned");
    case FaceQualityVerdict::Blurred:
        return QStringLiteral("blurred");
    case FaceQualityVerdict::LowScore:
        return QStringLiteral("low score");
    }
    return {};
}

// Sets text and mark together on each call. The empty style sheet is what removes the colour left
// by an earlier miss, and the "misses" property keeps the same state in a form that can be read
// without parsing the style.
void show_figure(QLabel* label, const QString& text, bool misses)
{
    label->setText(text);
    label->setProperty("misses", misses);
    label->setStyleSheet(misses ? QStringLiteral("color: %1; font-weight: bold;").arg(kMissColour) : QString());
}

} // namespace

QualityGateCard::QualityGateCard(DatabaseManager& db, PromptsSource prompts, RecentFaceChecks& checks, QWidget* parent)
    : QFrame(parent), db_(db), prompts_(std::move(prompts)), checks_(checks)
{
    setObjectName(QStringLiteral("qualityGateCard"));
    QVBoxLayout* body = fill_settings_card(
        this, QStringLiteral("Clock-in Face Quality Gate"),
        QStringLiteral("A face clocks in or out only when it passes every limit. Beside each limit: what the last "
                       "faces seen measured, newest first; a figure that misses its limit is marked."));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(14);
    // Has to run before refresh_figures below, which uses the spin boxes and labels created here.
    _build_grid(grid);
    body->addLayout(grid);

    auto* buttons = new QHBoxLayout();
    save_button_ = new QPushButton(QStringLiteral("Save Quality Gate"), this);
    save_button_->setObjectName(QStringLiteral("saveQualityGateButton"));
    buttons->addWidget(save_button_);
    buttons->addStretch(1);
    body->addLayout(buttons);
    connect(save_button_, &QPushButton::clicked, this, &QualityGateCard::_save);

    refresh_timer_ = new QTimer(this);
    refresh_timer_->setInterval(kRefreshMs);
    connect(refresh_timer_, &QTimer::timeout, this, [this] {
        // A hidden card skips the work, so after it is shown again the old figures can stay until
        // the next tick.
        if (isVisible())
            refresh_figures();
    });
    refresh_timer_->start();
    refresh_figures();
}

void QualityGateCard::_build_grid(QGridLayout* grid)
{
    min_height_spin_ = whole_spin(db_, setting::kClockFaceMinHeightPx, this);
    min_sharpness_spin_ = decimal_spin(db_, setting::kClockFaceMinSharpness, 1, 5.0, this);
    min_score_spin_ = decimal_spin(db_, setting::kClockFaceMinScore, 2, 0.05, this);
    max_yaw_spin_ = whole_spin(db_, setting::kClockFaceMaxYawDegrees, this);
    max_pitch_spin_ = whole_spin(db_, setting::kClockFaceMaxPitchDegrees, this);
    // The order must match the Row enum, because figures_ is filled by position here and read by
    // Row later. The last two rows have no limit and so no field.
    const std::array<std::pair<QString, QWidget*>, kRows> rows{{
        {QStringLiteral("Minimum face height (px)"), min_height_spin_},
        {QStringLiteral("Minimum sharpness"), min_sharpness_spin_},
        {QStringLiteral("Minimum detector score"), min_score_spin_},
        {QStringLiteral("Maximum yaw (degrees)"), max_yaw_spin_},
        {QStringLiteral("Maximum pitch (degrees)"), max_pitch_spin_},
        {QStringLiteral("Verdict"), nullptr},
        {QStringLiteral("Camera"), nullptr},
    }};
    auto* heading = new QLabel(QStringLiteral("Last faces seen (newest first)"), this);
    heading->setObjectName(QStringLiteral("qualityGateFiguresHeading"));
    grid->addWidget(heading, 0, 2, 1, kShownFaces);
    // Grid row 0 holds the heading and columns 0 and 1 the name and the field, hence the offsets:
    // the third newest face (index 2) in Row::Yaw (3) sits in grid row 4, column 4.
    for (int row = 0; row < kRows; ++row) {
        grid->addWidget(new QLabel(rows[row].first, this), row + 1, 0);
        if (rows[row].second)
            grid->addWidget(rows[row].second, row + 1, 1);
        for (int index = 0; index < kShownFaces; ++index) {
            auto* label = new QLabel(this);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setMinimumWidth(40);
            figures_[row][index] = label;
            grid->addWidget(label, row + 1, 2 + index);
        }
    }
    // The empty column after the last face takes the spare width, which keeps the figures close to
    // the fields.
    grid->setColumnStretch(2 + kShownFaces, 1);
}

QLabel* QualityGateCard::figure(Row row, int index) const
{
    // at() checks the bounds, so a bad row or index throws std::out_of_range; a negative index
    // becomes a huge one and throws too.
    return figures_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(index));
}

void QualityGateCard::refresh_figures()
{
    // One copy serves the whole pass, so all columns show the same moment even if new faces arrive
    // meanwhile.
    const std::vector<RecentFaceCheck> seen = checks_.newest_first();
    for (int index = 0; index < kShownFaces; ++index) {
        const auto at = [&](Row row) { return figure(row, index); };
        // With three faces seen, columns 3 to 9 are blanked. The tooltip is cleared separately
        // because show_figure leaves it alone.
        if (index >= static_cast<int>(seen.size())) {
            for (int row = 0; row < kRows; ++row)
                show_figure(figure(static_cast<Row>(row), index), QString(), false);
            at(Row::Verdict)->setToolTip(QString());
            continue;
        }
        const RecentFaceCheck& check = seen[static_cast<std::size_t>(index)];
        const FaceQuality& q = check.quality;
        // A figure equal to its limit passes: with a limit of 80, a height of 80 is unmarked and
        // 79 is marked.
        show_figure(at(Row::Height), QString::number(q.height_px), q.height_px < min_height_spin_->value());
        // The comparison uses the unrounded value, so 99.6 against a limit of 100 reads "100" and
        // is still marked.
        show_figure(at(Row::Sharpness), QString::number(q.sharpness, 'f', 0),
                    q.sharpness < min_sharpness_spin_->value());
        show_figure(at(Row::Score), QString::number(q.score, 'f', 2), q.score < min_score_spin_->value());
        // Yaw and pitch carry a sign and the limit does not: -30 misses a maximum of 25 just as 30
        // does.
        show_figure(at(Row::Yaw), QString::number(q.yaw), std::abs(q.yaw) > max_yaw_spin_->value());
        show_figure(at(Row::Pitch), QString::number(q.pitch), std::abs(q.pitch) > max_pitch_spin_->value());
        const bool passes = check.verdict == FaceQualityVerdict::Good;
        set_status_text(at(Row::Verdict), verdict_word(check.verdict), passes ? kPassColour : kMissColour);
        at(Row::Verdict)->setToolTip(check.seen_at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        show_figure(at(Row::Camera),
                    check.camera_id > 0 ? QStringLiteral("#%1").arg(check.camera_id) : QStringLiteral("unsaved"),
                    false);
    }
}

void QualityGateCard::_save()
{
    // The write is passed on as a callback, so nothing is stored unless run_as_admin calls it.
    run_as_admin(this, db_, prompts_(), [this] { _save_unlocked(); });
}

void QualityGateCard::_save_unlocked()
{
    try {
        AdminChange change(db_);
        change.set_setting(setting::kClockFaceMinHeightPx,
                           number_text(setting::kClockFaceMinHeightPx, min_height_spin_->value()));
        change.set_setting(setting::kClockFaceMinSharpness,
                           number_text(setting::kClockFaceMinSharpness, min_sharpness_spin_->value()));
        change.set_setting(setting::kClockFaceMinScore,
                           number_text(setting::kClockFaceMinScore, min_score_spin_->value()));
        change.set_setting(setting::kClockFaceMaxYawDegrees,
                           number_text(setting::kClockFaceMaxYawDegrees, max_yaw_spin_->value()));
        change.set_setting(setting::kClockFaceMaxPitchDegrees,
                           number_text(setting::kClockFaceMaxPitchDegrees, max_pitch_spin_->value()));
        // Stays inside the try block, so a failing commit reaches the same prompt as a failing
        // set_setting.
        change.commit();
    } catch (const std::exception& error) {
        prompts_().critical(this, QStringLiteral("Save Failed"),
                            QStringLiteral("The quality gate could not be saved: %1").arg(error.what()));
        // Leaves before the success message; the typed limits remain in the fields for another
        // attempt.
        return;
    }
    refresh_figures(); // the marks follow the saved limits
    prompts_().inform(this, QStringLiteral("Quality Gate Saved"),
                      QStringLiteral("The clock-in face quality limits were saved. Running cameras apply them "
                                     "within a few seconds."));
}

} // namespace qv
