/*
 * Draws one camera's card: a header with status, analysis rate and buttons, two banners, and the
 * video area on which zones are drawn. The grid pushes frames and states in; the card reports back
 * through maximize_requested and zone_updated. Drawing a zone runs from _toggle_zone_drawing
 * through _finish_zone to _save_zone, with the video label holding both the drawing state and the
 * points. Starting to draw and clearing zones pass run_as_admin, and admin_still_open is asked
 * again just before the database is changed. Zone changes and their audit entries are committed
 * together through AdminChange.
 */
#include "ui/live/single_camera_view.h"

#include "database/admin_change.h"
#include "database/db_manager.h"
#include "ui/widgets/elided_label.h"
#include "ui/shell/admin_gate.h"
#include "ui/shell/user_prompts.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/video_display_label.h"
#include "ui/widgets/frame_image.h"
#include "utils/log.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The pills and banners carry their own complete style, so a state change replaces the whole sheet
// instead of adding to it.
const QString kOnlinePill = QStringLiteral(
    "QLabel { background-color: #ECFDF5; color: #065F46; border: 1px solid #A7F3D0; border-radius: 8px;"
    " padding: 1px 6px; font-size: 9px; font-weight: 800; }");
const QString kOfflinePill = QStringLiteral(
    "QLabel { background-color: #FEF2F2; color: #DC2626; border: 1px solid #FECACA; border-radius: 8px;"
    " padding: 1px 6px; font-size: 9px; font-weight: 800; }");
// Header buttons are compact: four cards share a row on a 1420-pixel window.
const QString kHeaderButton = QStringLiteral("QPushButton { padding: 4px 10px; font-size: 12px; }");
const QString kDrawButtonIdle = QStringLiteral(
    "QPushButton { padding: 4px 10px; font-size: 12px;"
    " background-color: #EFF6FF; color: #1D4ED8; border: 1px solid #BFDBFE; }");
const QString kDrawButtonActive = QStringLiteral(
    "QPushButton { padding: 4px 10px; font-size: 12px;"
    " background-color: #2563EB; color: white; border: 1px solid #2563EB; }");

QString dot_style(const char* colour)
{
    return QStringLiteral("QLabel { color: %1; font-size: 13px; }").arg(QLatin1String(colour));
}

// Rounds to four decimals: 0.123456 becomes 1234.56, then 1235, then 0.1235. Polygon points pass
// through here before they are stored.
double round4(double value)
{
    return std::round(value * 10000.0) / 10000.0;
}

// How the audit trail names a zone.
std::string zone_summary(const std::string& camera_name, const Zone& zone)
{
    // A zone "Desk" of type "work" and level 2 at camera "Lobby" reads "Lobby: Desk (work, level
    // 2)".
    return camera_name + ": " + zone.name + " (" + zone.zone_type + ", level " + std::to_string(zone.min_access_level) +
           ")";
}

// Creates a hidden, wrapping label, so both banners take no room in the card until their state
// calls for them.
QLabel* banner(const QString& style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    label->hide();
    return label;
}

} // namespace

SingleCameraView::SingleCameraView(Camera camera, DatabaseManager& db, QWidget* parent)
    : QFrame(parent), camera_(std::move(camera)), db_(db), prompts_(&default_prompts())
{
    setObjectName(QStringLiteral("cameraCard"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    // The header comes first because it creates the three buttons that are connected further down.
    layout->addWidget(_build_header());

    drawing_banner_ = banner(QStringLiteral("QLabel { background-color: #FEF3C7; color: #92400E; font-weight: bold;"
                                            " font-size: 11px; padding: 4px 8px; border-radius: 6px; }"),
                             this);
    drawing_banner_->setText(
        QStringLiteral("DRAWING MODE: Click anywhere on the video frame to drop polygon points."));
    layout->addWidget(drawing_banner_);

    error_banner_ = banner(QStringLiteral("QLabel { background-color: #FEF2F2; color: #DC2626; border: 1px solid #FECACA;"
                                          " font-weight: bold; font-size: 11px; padding: 4px 8px; border-radius: 6px; }"),
                           this);
    layout->addWidget(error_banner_);

    // With the only stretch factor in the column, the video takes the height that the header and
    // banners leave over.
    video_ = new VideoDisplayLabel(this);
    layout->addWidget(video_, 1);

    connect(focus_button_, &QPushButton::clicked, this, [this] { emit maximize_requested(_camera_id()); });
    connect(draw_button_, &QPushButton::clicked, this, &SingleCameraView::_toggle_zone_drawing);
    connect(clear_button_, &QPushButton::clicked, this, &SingleCameraView::_clear_all_zones);
    // Must come last: it writes to the dot, the pill and the error banner, which all have to exist
    // by then.
    set_connection_status(true);
}

QWidget* SingleCameraView::_build_header()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    status_dot_ = new QLabel(QStringLiteral("●"), header);
    // The title can be cut short on a narrow card, which is why the tooltip below repeats the full
    // name.
    auto* name = new ElidedLabel(QString::fromStdString(camera_.name), header);
    name->setObjectName(QStringLiteral("cardTitle"));
    name->setStyleSheet(QStringLiteral("QLabel { font-weight: 800; font-size: 13px; }"));
    status_pill_ = new QLabel(header);
    // Hidden until the first report: a figure is only shown once measured.
    analysis_rate_ = new QLabel(header);
    analysis_rate_->setObjectName(QStringLiteral("mutedBadge"));
    analysis_rate_->setToolTip(QStringLiteral("Frames analysed per second for this camera"));
    analysis_rate_->hide();
    // On a narrow card the location and the name give way; both stay in the header's tooltip.
    header->setToolTip(plain_tooltip(QString::fromStdString(
        camera_.location.empty() ? camera_.name : camera_.name + " — " + camera_.location)));
    row->addWidget(status_dot_);
    row->addWidget(name);
    row->addWidget(status_pill_);
    row->addWidget(analysis_rate_);
    if (!camera_.location.empty()) {
        auto* location = plain_label(QString::fromStdString(camera_.location), header);
        location->setObjectName(QStringLiteral("mutedBadge"));
        // The location yields first: it takes what is left, up to its own width.
        location->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The Ignored policy lets the label shrink to nothing but also grow without limit; the cap
        // at its natural width stops it from taking space it has no text for.
        location->setMaximumWidth(location->sizeHint().width());
        row->addWidget(location);
    }
    row->addStretch(1);
    focus_button_ = new QPushButton(QStringLiteral("Focus"), header);
    focus_button_->setToolTip(QStringLiteral("Switch to 1x1 Single Focus view for this camera"));
    draw_button_ = new QPushButton(QStringLiteral("Draw Zone"), header);
    clear_button_ = new QPushButton(QStringLiteral("Clear"), header);
    for (auto* button : {focus_button_, draw_button_, clear_button_}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(kHeaderButton);
        row->addWidget(button);
    }
    // Runs after the loop, because the loop gives all three buttons the common style and the draw
    // button needs its own on top.
    _style_draw_button(false);
    return header;
}

void SingleCameraView::set_analysis_rate(double analysed_fps)
{
    // Negative rates are shown as zero, and one decimal is kept: 7.26 reads "AI 7.3/s" and -1
    // reads "AI 0.0/s".
    analysis_rate_->setText(QStringLiteral("AI %1/s").arg(std::max(0.0, analysed_fps), 0, 'f', 1));
    analysis_rate_->show();
}

qint64 SingleCameraView::_camera_id() const
{
    // A camera without a stored id reports 0. The zone methods don't use this fallback; they test
    // the id itself and refuse to write without one.
    return camera_.id.value_or(0);
}

void SingleCameraView::update_frame(const cv::Mat& frame)
{
    // The frame is remembered even when the card is hidden or the frame is empty. Only the
    // conversion and display below are skipped, which saves that work for cards nobody sees.
    latest_frame_ = frame;
    if (frame.empty() || !isVisible())
        return;
    video_->show_image(cv_to_qimage(frame));
}

void SingleCameraView::set_connection_status(bool is_online, const QString& message)
{
    is_online_ = is_online;
    status_dot_->setStyleSheet(dot_style(is_online ? "#10B981" : "#DC2626"));
    status_pill_->setText(is_online ? QStringLiteral("ONLINE") : QStringLiteral("NO SIGNAL"));
    status_pill_->setStyleSheet(is_online ? kOnlinePill : kOfflinePill);
    // The message matters only when the camera is offline; going online hides the banner whatever
    // text came with it. An empty message is replaced by a general one.
    if (is_online) {
        error_banner_->hide();
        return;
    }
    error_banner_->setText(message.isEmpty() ? QStringLiteral("Camera Connection Lost — No Signal") : message);
    error_banner_->show();
}

void SingleCameraView::_style_draw_button(bool drawing)
{
    draw_button_->setText(drawing ? QStringLiteral("Finish Zone") : QStringLiteral("Draw Zone"));
    draw_button_->setStyleSheet(drawing ? kDrawButtonActive : kDrawButtonIdle);
}

void SingleCameraView::_toggle_zone_drawing()
{
    // One button both starts and finishes a drawing, and the video label's own mode decides which.
    // Finishing doesn't pass run_as_admin again, because _save_zone checks the session before it
    // writes.
    if (video_->drawing_mode()) {
        _finish_zone();
        return;
    }
    // Zones decide where people clock in and who may be where: camera set-up, behind the PIN.
    run_as_admin(this, db_, *prompts_, [this] {
        video_->set_drawing_mode(true);
        _style_draw_button(true);
        drawing_banner_->show();
    });
}

void SingleCameraView::_finish_zone()
{
    // Works on its own copy of the points, so ending the drawing cannot change what is checked and
    // saved.
    const std::vector<QPointF> points = video_->current_poly_points();
    // Fewer than three points enclose no area. The drawing ends before the warning appears, so the
    // card is already back to normal while the prompt is open, and the user has to start again.
    if (points.size() < 3) {
        _end_drawing();
        prompts_->warn(this, QStringLiteral("Invalid Polygon"),
                       QStringLiteral("Please click at least 3 points to define a valid zone."));
        return;
    }
    _save_zone(points);
    // Reached on every return from _save_zone, so a cancelled dialog or a failed write also leaves
    // drawing mode.
    _end_drawing();
}

void SingleCameraView::_end_drawing()
{
    // Undoes the three changes made when drawing began; they have to stay in step, or the button
    // would offer the wrong action.
    video_->set_drawing_mode(false);
    drawing_banner_->hide();
    _style_draw_button(false);
}

void SingleCameraView::_save_zone(const std::vector<QPointF>& points)
{
    // No answer means the user cancelled, and nothing is stored or reported.
    const auto answer = prompts_->ask_zone(this);
    if (!answer)
        return;
    // Zones refer to their camera by id, so a camera without one cannot own any. The checks and
    // the write below depend on this test when they read the id.
    if (!camera_.id) {
        prompts_->warn(this, QStringLiteral("Zone Not Saved"),
                       QStringLiteral("This camera is not stored yet, so its zones cannot be saved."));
        return;
    }
    Zone zone;
    zone.camera_id = *camera_.id;
    zone.name = answer->name.toStdString();
    zone.zone_type = answer->zone_type.toStdString();
    zone.min_access_level = answer->min_access_level;
    for (const QPointF& point : points)
        zone.polygon_coords.emplace_back(round4(point.x()), round4(point.y()));
    // Asked after the dialog and right before the write, because the dialog can stay open for a
    // long time after the gate was passed.
    if (!admin_still_open(this, db_, *prompts_))
        return;
    try {
        // The zone and its audit entry belong to one change. If either call throws, commit is not
        // reached, and the change object is already destroyed when the handler below shows its
        // message.
        AdminChange change(db_);
        db_.add_zone(zone);
        change.record("Zone added", "", zone_summary(camera_.name, zone));
        change.commit();
    } catch (const std::exception& error) {
        log_line("CameraView", "Zone not saved for camera " + std::to_string(*camera_.id) + ": " + error.what());
        prompts_->critical(this, QStringLiteral("Zone Not Saved"),
                           QStringLiteral("The zone could not be stored in the database: %1")
                               .arg(QString::fromUtf8(error.what())));
        return;
    }
    prompts_->inform(this, QStringLiteral("Zone Created"),
                     QStringLiteral("Surveillance Zone '%1' saved successfully!").arg(answer->name));
    // Sent only after the commit, so receivers that read the zones again find the new one. The
    // grid passes it on as zone_modified.
    emit zone_updated(*camera_.id);
}

void SingleCameraView::_clear_all_zones()
{
    // Also protects _clear_all_zones_unlocked, which reads the id without testing it and must
    // therefore be entered only from here.
    if (!camera_.id)
        return;
    run_as_admin(this, db_, *prompts_, [this] { _clear_all_zones_unlocked(); });
}

void SingleCameraView::_clear_all_zones_unlocked()
{
    const QString question =
        QStringLiteral("Are you sure you want to remove all defined zones for %1?").arg(QString::fromStdString(camera_.name));
    // The question comes after the gate but before the second session check, so time spent on the
    // prompt is covered by that check too.
    if (!prompts_->ask_yes_no(this, QStringLiteral("Clear Zones"), question))
        return;
    if (!admin_still_open(this, db_, *prompts_))
        return;
    try {
        // All or nothing: the trail lists exactly the zones that went.
        AdminChange change(db_);
        // Deletes zone by zone instead of in one call, so that each removal gets its own audit
        // entry with the name, type and level the zone had. For a deletion the summary is the
        // second argument of record; for an added zone it is the third.
        for (const Zone& zone : db_.get_zones_for_camera(*camera_.id)) {
            // A zone without an id cannot be addressed for deletion, so it gets no audit entry
            // either.
            if (!zone.id)
                continue;
            db_.delete_zone(*zone.id);
            change.record("Zone deleted", zone_summary(camera_.name, zone), "");
        }
        // Commits once after the loop: if the third of five deletions throws, the first two are
        // not committed on their own.
        change.commit();
    } catch (const std::exception& error) {
        log_line("CameraView", "Zones not cleared for camera " + std::to_string(*camera_.id) + ": " + error.what());
        prompts_->critical(this, QStringLiteral("Zones Not Cleared"),
                           QStringLiteral("The zones could not be removed from the database: %1")
                               .arg(QString::fromUtf8(error.what())));
    }
    emit zone_updated(*camera_.id);
}

} // namespace qv
