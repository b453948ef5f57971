#pragma once
// The storage category: recording on or off, the target (local folder or
// network share), the chunk length, the auto-purge threshold and the health
// of the saved target. The disk status is asked on a thread of its own (a
// one-shot job), so a slow or dead share never freezes the window
// ("Checking…" until the answer, a time-out when none comes).

#include "storage/storage_manager.h"
#include "threads/one_shot_job.h"

#include <QWidget>

#include <chrono>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;

namespace qv {

class DatabaseManager;

class UserPrompts;

class SettingsStoragePage : public QWidget
{
    Q_OBJECT

public:
    using PromptsSource = std::function<UserPrompts&()>;
    static constexpr std::chrono::milliseconds kDefaultStatusTimeout = kStorageStatusTimeout;

    SettingsStoragePage(DatabaseManager& db, StorageManager& storage, PromptsSource prompts, QWidget* parent,
                        std::chrono::milliseconds status_timeout = kDefaultStatusTimeout);

    QCheckBox* recording_check() const { return recording_check_; }
    QRadioButton* local_radio() const { return local_radio_; }
    QRadioButton* nas_radio() const { return nas_radio_; }
    QLineEdit* path_edit() const { return path_edit_; }
    QPushButton* browse_button() const { return browse_button_; }
    QPushButton* test_button() const { return test_button_; }
    QComboBox* segment_combo() const { return segment_combo_; }
    QSlider* purge_slider() const { return purge_slider_; }
    QLabel* purge_label() const { return purge_label_; }
    QProgressBar* health_bar() const { return health_bar_; }
    QLabel* health_detail() const { return health_detail_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    QPushButton* save_button() const { return save_button_; }
    bool status_pending() const { return status_.busy(); }
    // True while a folder is being written to for a test or a save (off the window's thread).
    bool write_check_pending() const { return write_check_.busy(); }

    void refresh_status();
    void _browse_folder();
    void _test_write_access();
    void _save_storage_preferences();
    void _save_unlocked();

signals:
    // After a successful save (the settings tab tells the footage page).
    void saved();

private:
    QWidget* _build_target_card();
    QWidget* _build_quota_card();
    void _show_status(const StorageStatus& status);
    struct WriteCheck {
        bool ok = false;
        std::string message;
        bool folder_exists = false;
    };
    // Tests the folder on a thread of its own (it may be a share that hangs), then calls then.
    void _check_write_access(const QString& path, std::function<void(const WriteCheck&)> then);
    void _save_checked(const QString& path, const WriteCheck& check);

    DatabaseManager& db_; // the administrator session
    StorageManager& storage_;
    PromptsSource prompts_;
    const std::chrono::milliseconds status_timeout_;
    OneShotJob<StorageStatus> status_;
    OneShotJob<WriteCheck> write_check_;

    QCheckBox* recording_check_ = nullptr;
    QRadioButton* local_radio_ = nullptr;
    QRadioButton* nas_radio_ = nullptr;
    QLineEdit* path_edit_ = nullptr;
    QPushButton* browse_button_ = nullptr;
    QPushButton* test_button_ = nullptr;
    QComboBox* segment_combo_ = nullptr;
    QSlider* purge_slider_ = nullptr;
    QLabel* purge_label_ = nullptr;
    QProgressBar* health_bar_ = nullptr;
    QLabel* health_detail_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

} // namespace qv
