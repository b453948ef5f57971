#pragma once
// CameraEditDialog: adds or edits one camera. Four source types (network IP
// camera built from preset, address, port, credentials and path; USB webcam;
// video file; synthetic scene), a stream test on a thread of its own for
// network cameras, and Save, which writes the camera and accepts.
// The password is shown only as dots and every URL on screen is masked; the
// unmasked URL stays inside the dialog for Test and Save.

#include "database/models.h"
#include "threads/one_shot_job.h"
#include "ui/settings/ip_camera_url.h"
#include "video/camera_stream_test.h"

#include <QDialog>
#include <QString>
#include <opencv2/core/mat.hpp>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace qv {

class DatabaseManager;
class UserPrompts;

class CameraEditDialog : public QDialog
{
    Q_OBJECT

public:
    enum SourcePage { IpCamera = 0, Webcam, VideoFile, Synthetic };
    using PromptsSource = std::function<UserPrompts&()>;
    static constexpr int kMaxUrlLength = 1024;

    // camera: the camera to edit, or nullopt to add one of initial_kind in mode_id.
    CameraEditDialog(DatabaseManager& db, PromptsSource prompts, std::optional<Camera> camera,
                     CameraSourceKind initial_kind, const QString& mode_id, QWidget* parent = nullptr);

    // The URL that Test and Save use (credentials unmasked).
    QString stream_url() const { return QString::fromStdString(url_in_use_); }
    bool test_running() const { return test_running_; }

    QLineEdit* name_edit() const { return name_edit_; }
    QComboBox* type_combo() const { return type_combo_; }
    QStackedWidget* source_stack() const { return source_stack_; }
    QComboBox* preset_combo() const { return preset_combo_; }
    QLineEdit* address_edit() const { return address_edit_; }
    QSpinBox* port_spin() const { return port_spin_; }
    QLineEdit* user_edit() const { return user_edit_; }
    QLineEdit* password_edit() const { return password_edit_; }
    QLineEdit* path_edit() const { return path_edit_; }
    QLineEdit* url_edit() const { return url_edit_; }
    QPushButton* test_button() const { return test_button_; }
    QLabel* test_status() const { return test_status_; }
    QLabel* test_frame() const { return test_frame_; }
    QSpinBox* webcam_spin() const { return webcam_spin_; }
    QLineEdit* file_edit() const { return file_edit_; }
    QPushButton* browse_button() const { return browse_button_; }
    QComboBox* scene_combo() const { return scene_combo_; }
    QLineEdit* location_edit() const { return location_edit_; }
    QSpinBox* fps_spin() const { return fps_spin_; }
    QCheckBox* active_check() const { return active_check_; }
    QPushButton* save_button() const { return save_button_; }

    void _save_camera();
    void _test_ip_stream();

signals:
    // After every test result has been shown (tests wait for it).
    void test_finished(bool success);

private:
    QWidget* _build_ip_page();
    QWidget* _build_webcam_page();
    QWidget* _build_file_page();
    QWidget* _build_synthetic_page();
    void _load_camera(const Camera& camera);
    void _on_preset_changed(int index);
    void _update_full_ip_url();
    IpCameraFields _ip_fields() const;
    // The typed password, else the stored one when origin is the device it was stored for.
    std::string _password_for(const std::string& origin) const;
    void _on_url_typed(const QString& text);
    void _browse_file();
    void _on_test_result(bool success, const QString& message, const cv::Mat& frame);
    // The source and type to store, or nullopt after telling the user why not.
    std::optional<std::pair<std::string, std::string>> _source_to_save();

    DatabaseManager& db_;
    PromptsSource prompts_;
    std::optional<Camera> camera_;
    QString mode_id_;
    std::string url_in_use_;
    // The stored camera's password, never put into a field: it goes with the
    // URL only while scheme, host and port stay those it was stored for.
    std::string stored_password_;
    std::string stored_origin_;
    bool test_running_ = false;
    bool saved_ = false;
    using StreamTestJob = OneShotJob<CameraStreamTestOutcome>;
    StreamTestJob stream_test_{*this, "CameraStreamTest"};

    QLineEdit* name_edit_ = nullptr;
    QComboBox* type_combo_ = nullptr;
    QStackedWidget* source_stack_ = nullptr;
    QComboBox* preset_combo_ = nullptr;
    QLineEdit* address_edit_ = nullptr;
    QSpinBox* port_spin_ = nullptr;
    QLineEdit* user_edit_ = nullptr;
    QLineEdit* password_edit_ = nullptr;
    QLineEdit* path_edit_ = nullptr;
    QLineEdit* url_edit_ = nullptr;
    QPushButton* test_button_ = nullptr;
    QLabel* test_status_ = nullptr;
    QLabel* test_frame_ = nullptr;
    QSpinBox* webcam_spin_ = nullptr;
    QLineEdit* file_edit_ = nullptr;
    QPushButton* browse_button_ = nullptr;
    QComboBox* scene_combo_ = nullptr;
    QLineEdit* location_edit_ = nullptr;
    QSpinBox* fps_spin_ = nullptr;
    QCheckBox* active_check_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

} // namespace qv
