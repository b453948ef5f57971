#pragma once
// EmployeeEnrollDialog: enrols a new person or edits an enrolled one. The
// portrait comes from an image file or a webcam snapshot; reading it and
// finding its face vector run on a background thread (the dialog's buttons
// wait meanwhile). Nothing is stored before Save succeeds, except the
// snapshot file itself. The learner's vectors are never changed here.

#include "database/models.h"
#include "threads/owned_thread.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <filesystem>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qv {

class AdminChange;
class DatabaseManager;
class FaceEngine;
class UserPrompts;
class WeeklyRosterEditor;

class EmployeeEnrollDialog : public QDialog
{
    Q_OBJECT

public:
    // The outcome of reading a portrait (or taking a snapshot) in the background.
    struct PortraitResult {
        enum class Kind { Face, NoFace, Unreadable, WebcamUnavailable, CaptureFailed } kind = Kind::Unreadable;
        QString path;
        Bytes vector_bytes;
    };

    EmployeeEnrollDialog(DatabaseManager& db, FaceEngine* face_engine, UserPrompts& prompts,
                         const QString& mode = QStringLiteral("office"),
                         std::optional<Employee> employee = std::nullopt, QWidget* parent = nullptr);
    ~EmployeeEnrollDialog() override;

    // Reads and analyses a portrait file in the background ("Browse Photo File").
    void process_portrait_file(const QString& path);
    // True while a portrait or snapshot is being processed.
    bool busy() const { return busy_; }

    QLineEdit* code_edit() const { return code_edit_; }
    QLineEdit* name_edit() const { return name_edit_; }
    QLineEdit* department_edit() const { return department_edit_; }
    QLineEdit* role_edit() const { return role_edit_; }
    QSpinBox* access_level_box() const { return access_level_box_; }
    // The person's shift: "Site default" (no shift of their own) or one of the site's shifts.
    QComboBox* shift_box() const { return shift_box_; }
    // The optional weekly roster (a shift or "Off" a weekday); unticked, the person follows the shift above.
    WeeklyRosterEditor* roster_editor() const { return roster_editor_; }
    QLabel* preview() const { return preview_; }
    QLabel* status_line() const { return status_line_; }
    QLabel* scans_title() const { return scans_title_; }
    QPushButton* browse_button() const { return browse_button_; }
    QPushButton* webcam_button() const { return webcam_button_; }
    QPushButton* save_button() const { return save_button_; }
    const std::optional<QString>& selected_photo_path() const { return selected_photo_path_; }
    const std::optional<Bytes>& face_vector_bytes() const { return face_vector_bytes_; }

    // The snapshot's file in the employee photo folder.
    static std::filesystem::path snapshot_path();

private:
    QWidget* _build_form();
    QWidget* _build_scans_box();
    QWidget* _build_portrait_box();
    void _browse();
    void _snap_from_webcam();
    void _start(std::function<PortraitResult()> work);
    void _finish(const PortraitResult& result);
    void _show_preview(const QString& path);
    void _set_status(const QString& text, const char* colour);
    void _save();
    QComboBox* _build_shift_box(QWidget* parent);
    // The chosen shift; nullopt for the site default.
    std::optional<std::int64_t> _chosen_shift() const;
    // Stores the chosen shift with the enrolment's change, in its trail when it changed.
    void _record_shift_choice(AdminChange& change, std::int64_t employee_id);
    QWidget* _build_roster_editor(QWidget* parent);
    // Stores the roster with the enrolment's change, in its trail when it changed.
    void _record_roster_choice(AdminChange& change, std::int64_t employee_id);

    DatabaseManager& db_;
    FaceEngine* face_engine_;
    UserPrompts& prompts_;
    QString mode_;
    std::optional<Employee> employee_;
    std::optional<QString> selected_photo_path_;
    std::optional<Bytes> face_vector_bytes_;
    bool busy_ = false;
    OwnedThread worker_{*this, "EmployeeEnrollDialog"};

    QLineEdit* code_edit_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QLineEdit* department_edit_ = nullptr;
    QLineEdit* role_edit_ = nullptr;
    QSpinBox* access_level_box_ = nullptr;
    QComboBox* shift_box_ = nullptr;
    WeeklyRosterEditor* roster_editor_ = nullptr;
    QLabel* scans_title_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* status_line_ = nullptr;
    QPushButton* browse_button_ = nullptr;
    QPushButton* webcam_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

} // namespace qv
