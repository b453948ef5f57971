#pragma once
// FacialLearnerTab: the Facial Learner Studio page. The operator picks a
// camera and a person, starts the camera (a LearnerVideoWorker thread) and
// captures the person's face from five head angles, by hand or
// automatically while the head turns (only frames sharper than the blur
// gate); the vectors, computed with the start-up face engine's recogniser,
// are stored as the person's calibration scans, which live recognition
// matches alongside the enrolment vector. The PTZ panel aims an RTSP camera
// over ONVIF (buttons, arrow keys, one auto-centre step).
//
// User-interface thread only. Frames arrive by queued signal; a worker that
// does not stop within 1.2 s is kept, disconnected, until its capture call
// times out, and the page's destructor waits for it.

#include "ui/learner/learner_checklist.h"
#include "ui/learner/learner_ptz_panel.h"
#include "video/learner_video_worker.h"
#include "vision/face_engine.h"
#include "vision/pose_calibration.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace qv {

class DatabaseManager;
class UserPrompts;

class FacialLearnerTab : public QWidget
{
    Q_OBJECT

public:
    FacialLearnerTab(DatabaseManager& db, FaceEngine* face_engine, std::function<UserPrompts&()> prompts,
                     QWidget* parent = nullptr);
    ~FacialLearnerTab() override;

    // Stops streaming, reloads cameras and people for the sector mode.
    void set_mode(const QString& mode_id);
    QString mode_id() const { return mode_id_; }
    void select_employee_for_calibration(qint64 employee_id);
    std::optional<std::int64_t> selected_employee_id() const;

    bool is_streaming() const { return streaming_; }
    void start_stream();
    void stop_stream();
    // Face models of the capture threads (tests point them at the bundled files).
    void set_worker_models(FaceModelPaths models) { worker_models_ = std::move(models); }

    // One analysed frame, as the worker delivers it.
    void handle_frame(const LearnerFrame& frame);
    void capture_current_pose();
    void set_auto_scan(bool on);
    bool auto_scan() const { return auto_scan_; }
    void reset_scan();
    void save_calibration_to_card();
    void auto_center();

    const PoseCalibration& calibration() const { return calibration_; }
    QComboBox* camera_combo() const { return camera_combo_; }
    QComboBox* employee_combo() const { return employee_combo_; }
    QPushButton* start_button() const { return start_button_; }
    QPushButton* capture_button() const { return capture_button_; }
    QPushButton* auto_scan_button() const { return auto_scan_button_; }
    QPushButton* reset_button() const { return reset_button_; }
    QPushButton* save_button() const { return save_button_; }
    QLabel* status_bar() const { return status_bar_; }
    QLabel* canvas() const { return canvas_; }
    QLabel* calibration_badge_label() const { return badge_label_; }
    QLabel* person_name() const { return name_label_; }
    QLabel* person_role() const { return role_label_; }
    QLabel* portrait() const { return portrait_label_; }
    LearnerChecklist& checklist() const { return *checklist_; }
    LearnerPtzPanel& ptz_panel() const { return *ptz_panel_; }

signals:
    void biometrics_updated(qint64 employee_id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _build_header();
    QWidget* _build_camera_card();
    QWidget* _build_person_card();
    void _reload_cameras();
    void _reload_employees();
    void _on_camera_changed();
    void _on_employee_changed();
    void _on_worker_error(const QString& message);
    void _set_streaming_look(bool streaming);
    void _update_status_bar(const LearnerFrame& frame);
    void _set_status(const QString& text, const char* background, const char* color, const char* border);
    void _save_calibration_unlocked(std::int64_t employee_id);
    void _maybe_auto_capture();
    bool _record_pose(const std::string& key);
    void _show_badge(const CalibrationBadge& badge);
    void _reap_retired_workers();
    UserPrompts& _prompts() { return prompts_(); }

    DatabaseManager& db_;
    FaceEngine* face_engine_;
    std::function<UserPrompts&()> prompts_;
    FaceModelPaths worker_models_ = FaceModelPaths::program_defaults();
    QString mode_id_ = QStringLiteral("office");

    std::unique_ptr<LearnerVideoWorker> worker_;
    std::vector<std::unique_ptr<LearnerVideoWorker>> retired_workers_;
    bool streaming_ = false;
    int stream_generation_ = 0;

    PoseCalibration calibration_;
    bool auto_scan_ = false;
    LearnerFrame last_frame_;
    QString status_key_;

    QComboBox* camera_combo_ = nullptr;
    QPushButton* start_button_ = nullptr;
    QLabel* status_bar_ = nullptr;
    QLabel* canvas_ = nullptr;
    QPushButton* capture_button_ = nullptr;
    QPushButton* auto_scan_button_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    LearnerPtzPanel* ptz_panel_ = nullptr;
    QComboBox* employee_combo_ = nullptr;
    QLabel* portrait_label_ = nullptr;
    QLabel* name_label_ = nullptr;
    QLabel* role_label_ = nullptr;
    QLabel* badge_label_ = nullptr;
    LearnerChecklist* checklist_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

} // namespace qv
