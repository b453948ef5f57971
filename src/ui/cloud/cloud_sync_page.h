#pragma once
// CloudSyncPage: the "Cloud & Sync Portal" settings page. Shows the cloud
// engine's connection state, the outbox events still waiting, the last sync
// and backup times and a live audit log; edits the gateway preferences; and
// asks the engine for a sync or an encrypted backup. UI thread only; the
// engine's signals arrive here on that thread.
//
// The settings tab builds it for its cloud category with the program's
// engine. The page keeps references to the database facade and the engine, which
// must outlive it; prompts is asked for the prompt object at each question.

#include "cloud/cloud_status.h"
#include "database/db_manager.h"

#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace qv {

class CloudSyncEngine;
class UserPrompts;

class CloudSyncPage : public QWidget
{
    Q_OBJECT

public:
    using PromptsSource = std::function<UserPrompts&()>;

    struct Frequency {
        const char* text;
        int seconds;
    };
    static const std::vector<Frequency>& frequencies();

    CloudSyncPage(DatabaseManager& db, CloudSyncEngine& engine, PromptsSource prompts, QWidget* parent = nullptr);

    // Fills the form from the engine's configuration and the labels from the outbox.
    void refresh_cloud_display();

    QLabel* status_pill() const { return status_pill_; }
    QLabel* connection_label() const { return connection_label_; }
    QLabel* pending_label() const { return pending_label_; }
    QLabel* last_sync_label() const { return last_sync_label_; }
    QLabel* last_backup_label() const { return last_backup_label_; }
    QCheckBox* enabled_check() const { return enabled_check_; }
    QLineEdit* endpoint_edit() const { return endpoint_edit_; }
    QLineEdit* tenant_edit() const { return tenant_edit_; }
    QLineEdit* api_key_edit() const { return api_key_edit_; }
    QComboBox* frequency_combo() const { return frequency_combo_; }
    QCheckBox* auto_backup_check() const { return auto_backup_check_; }
    QPushButton* sync_button() const { return sync_button_; }
    QPushButton* backup_button() const { return backup_button_; }
    QPushButton* save_button() const { return save_button_; }
    QPlainTextEdit* log_view() const { return log_view_; }
    QLabel* refused_label() const { return refused_label_; }
    QLabel* refused_reasons_label() const { return refused_reasons_label_; }
    QPushButton* resend_button() const { return resend_button_; }

private:
    void _build_status_card(QVBoxLayout* column);
    void _build_settings_card(QVBoxLayout* column);
    void _build_log_card(QVBoxLayout* column);
    void _apply_status_look(CloudStatus status);
    void _on_sync_status(CloudStatus status, int pending_count, const QString& message);
    void _on_backup_status(bool success, const QString& message);
    void _on_automatic_backup(bool success, const QString& message);
    void _on_log(const QString& text);
    void _save_preferences();
    void _save_unlocked();
    void _upload_backup();
    void _show_last_sync(const std::string& timestamp);
    void _show_last_backup(const std::string& timestamp);
    // The events the gateway refused: their count, the first reasons, and "Send again".
    void _show_refused(const std::optional<SyncQueueStats>& stats);
    void _send_refused_again();

    DatabaseManager& db_;
    CloudSyncEngine& engine_;
    PromptsSource prompts_;

    QLabel* status_pill_ = nullptr;
    QLabel* connection_label_ = nullptr;
    QLabel* pending_label_ = nullptr;
    QLabel* last_sync_label_ = nullptr;
    QLabel* last_backup_label_ = nullptr;
    QCheckBox* enabled_check_ = nullptr;
    QLineEdit* endpoint_edit_ = nullptr;
    QLineEdit* tenant_edit_ = nullptr;
    QLineEdit* api_key_edit_ = nullptr;
    QComboBox* frequency_combo_ = nullptr;
    QCheckBox* auto_backup_check_ = nullptr;
    QPushButton* sync_button_ = nullptr;
    QPushButton* backup_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPlainTextEdit* log_view_ = nullptr;
    QLabel* refused_label_ = nullptr;
    QLabel* refused_reasons_label_ = nullptr;
    QPushButton* resend_button_ = nullptr;
};

} // namespace qv
