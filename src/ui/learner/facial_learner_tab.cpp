/*
 * Turns live camera frames into a set of face poses for one chosen person and saves them as that
 * person's calibration. A LearnerVideoWorker delivers frames to handle_frame, which keeps the
 * newest as last_frame_; capture, by button or by auto-scan, reads the pose from there into
 * calibration_. Stopping the stream empties last_frame_, while changing the person or resetting
 * the scan empties calibration_. Starting the camera from its button, auto-centring and saving go
 * through run_as_admin, with the work handed over as a callback. A generation number, raised at
 * each start and stop, keeps late frames of a stopped worker off the page.
 */
#include "ui/learner/facial_learner_tab.h"

#include "config/constants.h"
#include "database/admin_change.h"
#include "database/db_manager.h"
#include "net/ptz_aim.h"
#include "ui/shell/admin_gate.h"
#include "ui/shell/user_prompts.h"
#include "ui/widgets/frame_image.h"
#include "ui/widgets/portraits.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "video/source_url.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace qv {
namespace {

constexpr const char* kIdleCanvasText = "Camera stream offline.\nSelect a camera source and click 'Start Camera'.";
constexpr const char* kAlignText = "ALIGN FACE INSIDE TARGET RETICLE";
constexpr const char* kWebcamEntry = "Local USB Webcam #0";
// Counted on the masked source text, so it limits only what the camera box shows, not the source
// stored with the entry.
constexpr int kSourceShownCharacters = 28;

// Rounds to the closest step of three degrees: 7 / 3.0 rounds to 2 and gives 6, 8 / 3.0 rounds to
// 3 and gives 9, and -4 gives -3. The status bar uses it to ignore jitter of a degree or so.
int nearest_multiple_of_3(int value) { return static_cast<int>(std::lround(value / 3.0)) * 3; }

// Returns nothing for a key that is not an arrow, which lets the two key handlers pass such keys
// on to QWidget.
std::optional<PtzDirection> arrow_direction(int key)
{
    switch (key) {
    case Qt::Key_Up: return PtzDirection::Up;
    case Qt::Key_Down: return PtzDirection::Down;
    case Qt::Key_Left: return PtzDirection::Left;
    case Qt::Key_Right: return PtzDirection::Right;
    default: return std::nullopt;
    }
}

} // namespace

FacialLearnerTab::FacialLearnerTab(DatabaseManager& db, FaceEngine* face_engine,
                                   std::function<UserPrompts&()> prompts, QWidget* parent)
    : QWidget(parent), db_(db), face_engine_(face_engine), prompts_(std::move(prompts))
{
    setObjectName(QStringLiteral("facialLearnerTab"));
    // A plain QWidget takes no keyboard focus by default; without this the arrow keys and Space
    // would not reach keyPressEvent after a click on the page.
    setFocusPolicy(Qt::StrongFocus);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(16, 12, 16, 12);
    // The builders have to run before the connections below, which already use the buttons, boxes
    // and PTZ panel.
    page->addWidget(_build_header());
    auto* cards = new QHBoxLayout();
    cards->addWidget(_build_camera_card(), 1);
    cards->addWidget(_build_person_card());
    page->addLayout(cards, 1);

    // The studio captures faces for the directory: only the administrator opens it.
    connect(start_button_, &QPushButton::clicked, this, [this] {
        // Stopping asks for no PIN; only the start goes through the gate.
        if (streaming_)
            stop_stream();
        else
            run_as_admin(this, db_, _prompts(), [this] { start_stream(); });
    });
    connect(camera_combo_, &QComboBox::currentIndexChanged, this, &FacialLearnerTab::_on_camera_changed);
    connect(employee_combo_, &QComboBox::currentIndexChanged, this, &FacialLearnerTab::_on_employee_changed);
    connect(capture_button_, &QPushButton::clicked, this, &FacialLearnerTab::capture_current_pose);
    connect(auto_scan_button_, &QPushButton::toggled, this, &FacialLearnerTab::set_auto_scan);
    connect(reset_button_, &QPushButton::clicked, this, &FacialLearnerTab::reset_scan);
    connect(save_button_, &QPushButton::clicked, this, &FacialLearnerTab::save_calibration_to_card);
    // Moving a camera changes what it watches: an administrator action.
    ptz_panel_->set_move_gate(
        [this](std::function<void()> move) { run_as_admin(this, db_, _prompts(), std::move(move)); });
    connect(ptz_panel_, &LearnerPtzPanel::auto_center_requested, this,
            [this] { run_as_admin(this, db_, _prompts(), [this] { auto_center(); }); });

    // The first fill comes last, because the reload methods write to the portrait card, the badge
    // and the PTZ panel as well as to their own boxes.
    _set_streaming_look(false);
    _reload_cameras();
    _reload_employees();
}

FacialLearnerTab::~FacialLearnerTab()
{
    // Comes before the clear below, since it may move the current worker into retired_workers_
    // when that worker does not end in time. It also writes to the canvas and the status bar,
    // which still exist here because child widgets are destroyed later, by the QWidget base.
    stop_stream();
    retired_workers_.clear(); // each waits for its capture call's time-out
}

// ---- Cameras and people

void FacialLearnerTab::set_mode(const QString& mode_id)
{
    mode_id_ = mode_id;
    // The stream must be down before the camera list is refilled: _on_camera_changed restarts a
    // running stream, and would open the first camera of the new mode unasked.
    stop_stream();
    _reload_cameras();
    _reload_employees();
}

// Refills the camera box for the current mode, falling back to a query without the mode when that
// finds none. A failed query is logged and leaves just the webcam entry, so the box is never
// empty.
void FacialLearnerTab::_reload_cameras()
{
    std::vector<Camera> cameras;
    try {
        cameras = db_.get_cameras(false, mode_id_.toStdString());
        if (cameras.empty())
            cameras = db_.get_cameras(false);
    } catch (const std::exception& error) {
        log_line("FacialLearner", std::string("Cameras not loaded: ") + error.what());
    }
    // Clearing and filling the box would emit currentIndexChanged for half-built contents and
    // could restart the stream on them. The signal stays blocked, and _on_camera_changed is called
    // once at the end instead.
    const QSignalBlocker blocker(camera_combo_);
    camera_combo_->clear();
    for (const Camera& camera : cameras) {
        const auto kind = camera_source_kind_from_text(camera.camera_type);
        // Inactive cameras and source kinds other than network or webcam are left out of the box.
        if (!camera.is_active || (kind != CameraSourceKind::Network && kind != CameraSourceKind::Webcam))
            continue;
        // The source is masked first and cut afterwards, so the visible characters come from the
        // masked text. The full source travels as the item's data, which start_stream and the PTZ
        // panel read.
        const QString shown =
            QString::fromStdString(masked_source_url(camera.source)).left(kSourceShownCharacters);
        camera_combo_->addItem(QStringLiteral("%1 (%2)").arg(QString::fromStdString(camera.name), shown),
                               QString::fromStdString(camera.source));
    }
    // Source "0" is added whatever the query returned, after the stored cameras, so it is
    // preselected only when no stored camera was listed.
    camera_combo_->addItem(QString::fromUtf8(kWebcamEntry), QStringLiteral("0"));
    _on_camera_changed();
}

void FacialLearnerTab::_on_camera_changed()
{
    const std::string source = camera_combo_->currentData().toString().toStdString();
    // The PTZ panel follows the box even while the camera is stopped, so its controller belongs to
    // the selected source and not to the last one streamed.
    ptz_panel_->set_camera_source(source, ptz_fallback_password(&db_));
    // Switching the source during a stream restarts it directly, without passing the administrator
    // gate again.
    if (streaming_)
        start_stream();
}

// Refills the person box while keeping the selection by id. If the same person is still there,
// only the badge is refreshed and the poses captured so far survive; if the person is gone or the
// query failed, the box falls back to the placeholder and the scan is dropped through
// _on_employee_changed.
void FacialLearnerTab::_reload_employees()
{
    const std::optional<std::int64_t> selected = selected_employee_id();
    std::vector<Employee> employees;
    try {
        employees = db_.get_employees();
    } catch (const std::exception& error) {
        log_line("FacialLearner", std::string("People not loaded: ") + error.what());
    }
    {
        // Scoped so that signals are live again after the refill. Unblocked, the clear alone would
        // count as a change of person and wipe the scan.
        const QSignalBlocker blocker(employee_combo_);
        employee_combo_->clear();
        // The placeholder carries an invalid QVariant, which selected_employee_id reads as nobody
        // selected.
        employee_combo_->addItem(QStringLiteral("Select Personnel..."), QVariant());
        for (const Employee& employee : employees) {
            const std::string& detail = employee.role.empty() ? employee.department : employee.role;
            // The three texts go in through one arg call, so a name that happens to contain "%2"
            // is kept as typed and not filled in by the next value.
            employee_combo_->addItem(QStringLiteral("%1 (%2) — %3")
                                         .arg(QString::fromStdString(employee.name),
                                              QString::fromStdString(employee.code), QString::fromStdString(detail)),
                                     QVariant::fromValue<qint64>(*employee.id));
        }
        // findData returns -1 for a person no longer listed; std::max turns that into index 0, the
        // placeholder.
        const int keep = selected ? employee_combo_->findData(QVariant::fromValue<qint64>(*selected)) : 0;
        employee_combo_->setCurrentIndex(std::max(keep, 0));
    }
    // Compares the selection after the refill with the one before. The last branch covers nobody
    // selected both before and after, as on the first fill, where the card still needs its empty
    // texts.
    if (selected_employee_id() != selected)
        _on_employee_changed();
    else if (selected)
        _show_badge(calibration_badge(db_.get_employee_by_id(*selected)));
    else
        _on_employee_changed();
}

std::optional<std::int64_t> FacialLearnerTab::selected_employee_id() const
{
    const QVariant data = employee_combo_->currentData();
    if (!data.isValid())
        return std::nullopt;
    return data.toLongLong();
}

// Selecting the person who is already current emits no change signal, so a scan in progress for
// that person is kept unless a reload drops it. An id still unknown after the reload leaves the
// selection as the reload left it.
void FacialLearnerTab::select_employee_for_calibration(qint64 employee_id)
{
    int index = employee_combo_->findData(QVariant::fromValue<qint64>(employee_id));
    if (index < 0) { // enrolled since the list was filled
        _reload_employees();
        index = employee_combo_->findData(QVariant::fromValue<qint64>(employee_id));
    }
    if (index >= 0)
        employee_combo_->setCurrentIndex(index);
}

void FacialLearnerTab::_on_employee_changed()
{
    // The scan belongs to the person it was taken for: a new person starts
    // from nothing, and auto-scan stops so nobody else's face is stored.
    set_auto_scan(false);
    reset_scan();
    std::optional<Employee> employee;
    if (const auto id = selected_employee_id()) {
        try {
            employee = db_.get_employee_by_id(*id);
        } catch (const std::exception& error) {
            log_line("FacialLearner", std::string("Person not loaded: ") + error.what());
        }
    }
    portrait_label_->clear();
    // Nobody selected, a failed load and a record that no longer exists all end here, with the
    // empty card.
    if (!employee) {
        name_label_->setText(QStringLiteral("No employee selected"));
        role_label_->setText(QStringLiteral("—"));
        portrait_label_->setText(QString());
        _show_badge(calibration_badge(std::nullopt));
        return;
    }
    name_label_->setText(QString::fromStdString(employee->name));
    const std::string& detail = employee->role.empty() ? employee->department : employee->role;
    role_label_->setText(QStringLiteral("%1 • %2").arg(QString::fromStdString(employee->code),
                                                       QString::fromStdString(detail)));
    _show_badge(calibration_badge(employee));
    // A missing path gives an empty string and so a null pixmap, the same result as a file that
    // cannot be read; both show the "No Pic" text.
    const QPixmap photo(employee->photo_path ? QString::fromStdString(*employee->photo_path) : QString());
    if (photo.isNull())
        portrait_label_->setText(QStringLiteral("No Pic"));
    else
        portrait_label_->setPixmap(make_rounded_pixmap(photo, 50, 62, 8));
}

void FacialLearnerTab::_show_badge(const CalibrationBadge& badge)
{
    badge_label_->setText(QString::fromStdString(badge.text));
    badge_label_->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: bold; }").arg(badge.color));
}

void FacialLearnerTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Skipped while streaming, so showing the page again during a scan does not touch the
    // selection or the captured poses.
    if (!streaming_)
        _reload_employees(); // people enrolled or changed on the directory meanwhile
}

// ---- Streaming

void FacialLearnerTab::start_stream()
{
    // Also serves as a restart: the old worker is stopped before a new one is made, so worker_
    // holds at most one.
    stop_stream();
    _reap_retired_workers();
    const QString source = camera_combo_->currentData().toString();
    worker_ = std::make_unique<LearnerVideoWorker>(source, worker_models_);
    // stop_stream has raised the number already; this second step gives the new stream a value of
    // its own, which its callbacks capture and compare on arrival.
    const int generation = ++stream_generation_;
    LearnerVideoWorker* worker = worker_.get();
    connect(worker, &LearnerVideoWorker::frame_ready, this, [this, generation, worker](const LearnerFrame& frame) {
        // Disconnecting does not withdraw calls already queued to this thread, so the check is
        // needed here too. It compares the pointer without following it, and therefore must stay
        // ahead of frame_shown: the worker may have been deleted by then.
        if (generation != stream_generation_ || worker != worker_.get())
            return; // a frame queued by a worker already stopped
        worker->frame_shown();
        handle_frame(frame);
    });
    connect(worker, &LearnerVideoWorker::error_occurred, this, [this, generation](const QString& message) {
        if (generation == stream_generation_)
            _on_worker_error(message);
    });
    worker->start();
    streaming_ = true;
    _set_streaming_look(true);
}

// May be called with no stream running; it then just resets the page to idle. With a worker, it
// waits a bounded time so a capture call that hangs cannot freeze the window for long.
void FacialLearnerTab::stop_stream()
{
    ++stream_generation_;
    if (worker_) {
        disconnect(worker_.get(), nullptr, this, nullptr);
        worker_->stop();
        // A QThread must not be destroyed while it runs. One that misses the wait is therefore
        // kept in retired_workers_, to be removed at a later start once finished or at the latest
        // by the destructor.
        if (worker_->wait(LearnerVideoWorker::kPageStopWaitMs))
            worker_.reset();
        else
            retired_workers_.push_back(std::move(worker_)); // still in a capture call; waited for later
    }
    streaming_ = false;
    // With the last frame gone has_face is expected to fail, so a capture or auto-centre after the
    // stop does not work on an old picture.
    last_frame_ = LearnerFrame{};
    _set_streaming_look(false);
}

void FacialLearnerTab::_reap_retired_workers()
{
    std::erase_if(retired_workers_, [](const auto& worker) { return worker->isFinished(); });
}

void FacialLearnerTab::_on_worker_error(const QString& message)
{
    // The stream is shut down before the message goes up, so the page is already idle while the
    // message is shown.
    stop_stream();
    _prompts().warn(this, QStringLiteral("Camera Stream Error"), message);
}

void FacialLearnerTab::_set_streaming_look(bool streaming)
{
    start_button_->setText(streaming ? QStringLiteral("Stop Camera") : QStringLiteral("Start Camera"));
    start_button_->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: #FFFFFF; font-weight: bold; "
                                                "padding: 6px 14px; border-radius: 6px; }")
                                     .arg(streaming ? QStringLiteral("#DC2626") : QStringLiteral("#2563EB")));
    if (!streaming) {
        canvas_->clear();
        canvas_->setText(QString::fromUtf8(kIdleCanvasText));
        // The bar is reset below without going through _update_status_bar, so the remembered key
        // must go too. Otherwise a new stream starting with the same pose, say "front_0_0", would
        // match the old key and leave the align text standing.
        status_key_.clear();
        _set_status(QString::fromUtf8(kAlignText), "#F1F5F9", "#475569", "#CBD5E1");
    }
}

// ---- Frames

void FacialLearnerTab::handle_frame(const LearnerFrame& frame)
{
    // Stored first because _maybe_auto_capture and _record_pose read last_frame_, not the
    // argument.
    last_frame_ = frame;
    _update_status_bar(frame);
    if (frame.has_face() && auto_scan_ && selected_employee_id())
        _maybe_auto_capture();
    // A frame that cannot be converted leaves the previous picture on the canvas. The scaling
    // keeps the aspect ratio, so the picture may be smaller than the canvas in one direction.
    if (const QImage painted = cv_to_qimage(frame.painted); !painted.isNull())
        canvas_->setPixmap(QPixmap::fromImage(painted)
                               .scaled(canvas_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void FacialLearnerTab::_set_status(const QString& text, const char* background, const char* color, const char* border)
{
    status_bar_->setText(text);
    status_bar_->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; border: 1px solid %3; "
                                              "border-radius: 6px; padding: 6px; font-weight: bold; }")
                                   .arg(background, color, border));
}

// Restyles the bar only when the label or the rounded angles change, since setting a style sheet
// on every frame is costly. Yaws of 5, 6 and 7 all round to 6, so a front pose first shown with
// yaw 5 keeps that text at 7 and is redrawn at 8, which rounds to 9.
void FacialLearnerTab::_update_status_bar(const LearnerFrame& frame)
{
    const QString key = frame.has_face() ? QStringLiteral("%1_%2_%3")
                                               .arg(frame.label)
                                               .arg(nearest_multiple_of_3(frame.yaw))
                                               .arg(nearest_multiple_of_3(frame.pitch))
                                         : QStringLiteral("none");
    if (key == status_key_)
        return;
    status_key_ = key;
    if (!frame.has_face())
        _set_status(QString::fromUtf8(kAlignText), "#F1F5F9", "#475569", "#CBD5E1");
    else if (frame.label == QStringLiteral("front"))
        _set_status(QStringLiteral("FRONTAL POSE (Yaw: %1°, Pitch: %2°) — Excellent").arg(frame.yaw).arg(frame.pitch),
                    "#ECFDF5", "#065F46", "#6EE7B7");
    else if (frame.label == QStringLiteral("left") || frame.label == QStringLiteral("right"))
        _set_status(QStringLiteral("%1 PROFILE POSE (Yaw: %2°) — Good Angle").arg(frame.label.toUpper()).arg(frame.yaw),
                    "#EFF6FF", "#1D4ED8", "#BFDBFE");
    else
        _set_status(QStringLiteral("TILT POSE (Pitch: %1°) — Good Angle").arg(frame.pitch), "#FEF3C7", "#92400E",
                    "#FCD34D");
}

// ---- Capture

void FacialLearnerTab::_maybe_auto_capture()
{
    const std::string key = capture_key_for_label(last_frame_.label.toStdString());
    // A pose already held is left alone, and the sharpness is then not computed. If a recording
    // fails before the pose is stored, its key stays free and the next sharp frame with that pose
    // tries again.
    if (calibration_.has(key))
        return;
    // The variance of the Laplacian drops as an image blurs, so frames smeared by movement are
    // passed over. It is measured on the raw frame, the same one the face vector is computed from.
    if (laplacian_variance(last_frame_.raw) > kAutoCaptureMinSharpness)
        _record_pose(key);
}

// Unlike auto-scan, the button applies no sharpness limit and calls _record_pose even when the
// pose is already held, so a pose can be taken again.
void FacialLearnerTab::capture_current_pose()
{
    if (!selected_employee_id()) {
        _prompts().warn(this, QStringLiteral("No Employee Selected"),
                        QStringLiteral("Please select an employee from the dropdown first."));
        return;
    }
    if (!last_frame_.has_face()) {
        _prompts().warn(this, QStringLiteral("No Face Detected"),
                        QStringLiteral("Please position a face inside the camera reticle."));
        return;
    }
    _record_pose(capture_key_for_label(last_frame_.label.toStdString()));
}

// Computes the face vector and the thumbnail from last_frame_ and stores them under the pose key.
// The checks throw to the handler below, so their failures and those of OpenCV end alike: a log
// line and false, with nothing stored by a failed check.
bool FacialLearnerTab::_record_pose(const std::string& key)
{
    try {
        if (!face_engine_ || !face_engine_->recognizer())
            throw std::runtime_error("no face recogniser is loaded");
        const std::optional<cv::Mat> vector = face_engine_->face_vector(last_frame_.raw, last_frame_.face_row);
        if (!vector)
            throw std::runtime_error("no face vector could be computed for this frame");
        const cv::Rect box = thumbnail_crop_box(last_frame_.face_row, last_frame_.raw.size());
        if (box.empty())
            throw std::runtime_error("the face lies outside the frame");
        // Indexing a cv::Mat with a rectangle gives a view that shares the frame's pixels; the
        // clones give the pose its own data, independent of later frames.
        CapturedPose pose{key, vector->clone(), last_frame_.raw(box).clone(), now()};
        // Made before the pose is moved into calibration_, because pose.crop may be empty
        // afterwards.
        const QImage thumbnail = cv_to_qimage(pose.crop);
        calibration_.record(std::move(pose));
        checklist_->mark_done(key, thumbnail);
    } catch (const std::exception& error) {
        log_line("FacialLearner", std::string("Pose recording error: ") + error.what());
        return false;
    }
    const int count = calibration_.count();
    checklist_->set_count(count);
    // One pose is enough to save; the full set only ends the auto-scan.
    save_button_->setEnabled(count >= 1);
    if (count >= kPosesForFullCalibration && auto_scan_) {
        // Switched off before the message, so frames delivered while it is open find auto-scan off
        // and record nothing.
        set_auto_scan(false);
        _prompts().inform(this, QStringLiteral("Auto-Scan Complete"),
                          QStringLiteral("All 5 facial poses captured successfully!\nClick 'Hardcode Calibration to "
                                         "Card' to deploy."));
    }
    return true;
}

void FacialLearnerTab::set_auto_scan(bool on)
{
    auto_scan_ = on;
    // setChecked would emit toggled and call this method again when the change comes from code, as
    // after the last pose or a change of person.
    const QSignalBlocker blocker(auto_scan_button_);
    auto_scan_button_->setChecked(on);
    auto_scan_button_->setText(on ? QStringLiteral("Stop Auto-Scan") : QStringLiteral("Auto-Scan 360° Sequence"));
}

// Leaves auto-scan as it is: if it is on, the next sharp frames start filling the empty scan
// again.
void FacialLearnerTab::reset_scan()
{
    calibration_.clear();
    checklist_->reset();
    save_button_->setEnabled(false);
}

void FacialLearnerTab::save_calibration_to_card()
{
    const auto employee_id = selected_employee_id();
    if (!employee_id) {
        _prompts().warn(this, QStringLiteral("No Employee Selected"),
                        QStringLiteral("Please select an employee from the dropdown first."));
        return;
    }
    if (calibration_.count() == 0)
        return;
    // The scans replace a person's face vectors: an administrator change.
    run_as_admin(this, db_, _prompts(), [this, id = *employee_id] { _save_calibration_unlocked(id); });
}

void FacialLearnerTab::_save_calibration_unlocked(std::int64_t employee_id)
{
    // The PIN was checked off the window's thread: the person or the scan may have changed meanwhile.
    if (selected_employee_id() != employee_id || calibration_.count() == 0)
        return;
    CalibrationSaveResult result;
    try {
        AdminChange change(db_);
        result = save_calibration(db_, employee_id, calibration_, config::EMPLOYEE_PHOTOS_DIR());
        // The log entry and the commit happen only for a successful save. A refusal reported in
        // the result and an exception both leave the change uncommitted and join in the one error
        // message below.
        if (result.ok) {
            change.record("Person recalibrated", result.employee.code + " " + result.employee.name,
                          std::to_string(result.poses) + " poses");
            change.commit();
        }
    } catch (const std::exception& error) {
        result.ok = false;
        result.error = error.what();
    }
    if (!result.ok) {
        _prompts().critical(this, QStringLiteral("Database Error"),
                            QStringLiteral("Failed to save biometric calibration: %1")
                                .arg(QString::fromStdString(result.error)));
        return;
    }
    _show_badge(calibrated_badge(result.poses));
    // Sent before the closing message, so listeners hear of the new calibration without waiting
    // for the user to dismiss it. The captured poses stay in calibration_, and saving again
    // remains possible.
    emit biometrics_updated(employee_id);
    _prompts().inform(this, QStringLiteral("Biometrics Hardcoded Successfully"),
                      QStringLiteral("Successfully calibrated %1 3D poses for %2 (%3)!\n\nThe surveillance AI will now "
                                     "recognize this individual from Frontal, Left Profile, Right Profile, and Tilted "
                                     "angles, and strictly ignore unknown background objects.")
                          .arg(result.poses)
                          .arg(QString::fromStdString(result.employee.name),
                               QString::fromStdString(result.employee.code)));
}

// ---- Pan and tilt

void FacialLearnerTab::auto_center()
{
    OnvifPTZController* controller = ptz_panel_->controller();
    if (!controller) {
        _prompts().inform(this, QStringLiteral("PTZ Standby"),
                          QStringLiteral("PTZ motor is only active for network cameras."));
        return;
    }
    if (!last_frame_.has_face()) {
        _prompts().inform(this, QStringLiteral("Auto-Center"),
                          QStringLiteral("No face currently detected in reticle to center on."));
        return;
    }
    // The velocity is worked out from the face's place in the raw frame, using that frame's own
    // width and height and not the size of the canvas.
    const PanTilt velocity = auto_center_velocity(last_frame_.face_row, last_frame_.raw.cols, last_frame_.raw.rows);
    if (!velocity.moves()) {
        _prompts().inform(this, QStringLiteral("Auto-Center"), QStringLiteral("Face is already aligned in the target center!"));
        return;
    }
    controller->step_move(velocity.pan, velocity.tilt, kAutoCenterStepMs);
}

void FacialLearnerTab::keyPressEvent(QKeyEvent* event)
{
    // A held key makes Qt send repeated press and release events. Ignoring the repeats here and in
    // keyReleaseEvent leaves one press and one release per hold, so the motor runs through instead
    // of stuttering. Without a controller the keys go to QWidget as usual.
    if (ptz_panel_->controller() && !event->isAutoRepeat()) {
        if (const auto direction = arrow_direction(event->key())) {
            ptz_panel_->press(*direction);
            return;
        }
        // Stops the movement at once, without waiting for an arrow key to be let go.
        if (event->key() == Qt::Key_Space) {
            ptz_panel_->halt();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void FacialLearnerTab::keyReleaseEvent(QKeyEvent* event)
{
    // Must accept the same keys under the same conditions as keyPressEvent, so that a press passed
    // to the panel is matched by its release.
    if (ptz_panel_->controller() && !event->isAutoRepeat()) {
        if (const auto direction = arrow_direction(event->key())) {
            ptz_panel_->release(*direction);
            return;
        }
    }
    QWidget::keyReleaseEvent(event);
}

} // namespace qv
