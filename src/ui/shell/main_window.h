#pragma once
// MainWindow: the program's only top-level window. A sidebar (brand, sector
// mode selector, navigation, the "engine running" footer with the clock) and
// a content area (context bar with the alert banner, the page stack, the
// status bar). It owns the stream manager and every page, routes signals
// between them, guards Stored Footage with the administrator session, pauses the
// live workers while the learner studio has a camera, and applies the sector
// mode: relabelling, telling every page, restarting the mode's cameras.

#include "database/models.h"
#include "ui/analytics/analytics_hub.h"
#include "ui/directory/employees_tab.h"
#include "ui/footage/stored_footage_tab.h"
#include "ui/learner/facial_learner_tab.h"
#include "ui/live/camera_grid_widget.h"
#include "ui/settings/settings_tab.h"
#include "ui/shell/navigation_labels.h"

#include <QMainWindow>
#include <QString>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace qv {

class BreathingIndicator;
class CloudSyncEngine;
class DatabaseManager;
class FaceEngine;
class MultiStreamManager;
class StorageManager;
class UserPrompts;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int kPageFadeMs = 220;

    // storage: where the recorders come from; null means the process-wide one.
    // cloud: the running cloud sync engine shown on the settings page; null
    // when the session runs without one (tests).
    MainWindow(DatabaseManager& db, FaceEngine* face_engine, StorageManager* storage = nullptr,
               CloudSyncEngine* cloud = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    void apply_theme(const QString& theme_name);
    // Shows a page as a navigation button would (with the footage PIN gate).
    void switch_page(int index);
    void set_prompts(UserPrompts& prompts);

    QString current_mode() const { return current_mode_; }
    // Stored footage shows while the administrator session is open.
    bool footage_unlocked() const;
    int current_page() const;
    MultiStreamManager& stream_manager() const { return *stream_manager_; }
    CameraGridWidget& camera_grid() const { return *camera_grid_; }
    AnalyticsHub& analytics_hub() const { return *analytics_hub_; }
    EmployeesTab& employees_tab() const { return *employees_tab_; }
    StoredFootageTab& stored_footage_tab() const { return *stored_footage_tab_; }
    SettingsTab& settings_tab() const { return *settings_tab_; }
    FacialLearnerTab& facial_learner_tab() const { return *facial_learner_tab_; }
    QPushButton* nav_button(PageIndex page) const { return nav_buttons_[static_cast<std::size_t>(page)]; }
    QComboBox* mode_combo() const { return mode_combo_; }
    QLabel* context_title() const { return context_title_; }
    QLabel* context_subtitle() const { return context_subtitle_; }
    QLabel* alert_banner() const { return alert_banner_; }
    QLabel* clock_label() const { return clock_label_; }
    QStackedWidget* page_stack() const { return page_stack_; }
    // The page whose navigation button is marked active (-1 when none).
    int active_nav_page() const;

protected:
    // Closing stops every camera: each recorder finalises and indexes its chunk.
    void closeEvent(QCloseEvent* event) override;
    // Minimising the window locks the administrator session.
    void changeEvent(QEvent* event) override;

private:
    QWidget* _build_sidebar();
    QWidget* _build_brand_row(QWidget* parent);
    QWidget* _build_sidebar_footer(QWidget* parent);
    QWidget* _build_content();
    void _build_pages();
    void _wire_signals();
    void _apply_mode(const QString& mode_id);
    void _on_mode_selected(int index);
    void _mark_active_button(int page);
    void _reconfigure_cameras();
    void _on_connection_status(qint64 camera_id, bool is_online, const QString& message);
    void _on_locate_camera(const QString& camera_name);
    void _on_calibrate(qint64 employee_id);
    void _on_time_format_changed();
    void _on_footage_lock();
    void _on_storage_settings_requested();
    void _show_alert(const Alert& alert);
    void _update_clock();
    void _show_page(int index);
    void _leave_footage();

    DatabaseManager& db_;
    FaceEngine* face_engine_; // handed to the directory, settings and learner pages
    UserPrompts* prompts_;
    StorageManager* storage_; // the given one or the process-wide one
    CloudSyncEngine* cloud_; // may be null
    MultiStreamManager* stream_manager_; // child of this window
    QString current_mode_;

    QComboBox* mode_combo_ = nullptr;
    std::array<QPushButton*, 6> nav_buttons_{}; // by page index
    QLabel* clock_label_ = nullptr;
    BreathingIndicator* engine_dot_pulse_ = nullptr;
    QLabel* context_title_ = nullptr;
    QLabel* context_subtitle_ = nullptr;
    QLabel* alert_banner_ = nullptr;
    QTimer* alert_hide_timer_ = nullptr;
    QTimer* clock_timer_ = nullptr;
    QStackedWidget* page_stack_ = nullptr;
    QStackedWidget* analytics_stack_ = nullptr;

    CameraGridWidget* camera_grid_ = nullptr;
    AnalyticsHub* analytics_hub_ = nullptr;
    EmployeesTab* employees_tab_ = nullptr;
    StoredFootageTab* stored_footage_tab_ = nullptr;
    SettingsTab* settings_tab_ = nullptr;
    FacialLearnerTab* facial_learner_tab_ = nullptr;
};

} // namespace qv
