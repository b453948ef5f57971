#pragma once
// The cameras category of the settings page: the cameras of the active mode
// (or of all modes) in a table with masked sources, and the add, edit and
// delete actions through the camera dialog. Every change emits
// cameras_changed, which restarts the running streams.

#include "database/camera_source_kind.h"

#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QPushButton;
class QTableWidget;

namespace qv {

class DatabaseManager;
class UserPrompts;

class SettingsCamerasPage : public QWidget
{
    Q_OBJECT

public:
    using PromptsSource = std::function<UserPrompts&()>;

    SettingsCamerasPage(DatabaseManager& db, PromptsSource prompts, const QString& mode_id, QWidget* parent);

    void set_mode(const QString& mode_id);
    void refresh_cameras();
    // initial_kind: Network or Synthetic (the two add buttons).
    void _add_camera(CameraSourceKind initial_kind);
    void _edit_camera();
    void _edit_unlocked(qint64 id);
    void _delete_camera();
    void _delete_unlocked(qint64 id);
    void _restore_demo_cameras_unlocked();

    QComboBox* scope_selector() const { return scope_selector_; }
    QTableWidget* table() const { return table_; }
    QPushButton* add_ip_button() const { return add_ip_button_; }
    QPushButton* add_local_button() const { return add_local_button_; }
    QPushButton* edit_button() const { return edit_button_; }
    QPushButton* delete_button() const { return delete_button_; }
    QPushButton* restore_demo_button() const { return restore_demo_button_; }

signals:
    void cameras_changed();

private:
    void _update_mode_filter_options();
    void _after_change();
    // The id in the ID cell of the first selected row, or -1 (a message said why).
    qint64 _selected_camera_id(const QString& action);

    DatabaseManager& db_;
    PromptsSource prompts_;
    QString current_mode_;
    QComboBox* scope_selector_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* add_ip_button_ = nullptr;
    QPushButton* add_local_button_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* restore_demo_button_ = nullptr;
};

} // namespace qv
