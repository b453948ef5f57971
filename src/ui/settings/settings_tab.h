#pragma once
// SettingsTab: the System Settings page. A header, a bar of seven category
// buttons and a stack of seven pages, one shown at a time: cameras, display,
// vision, audio, admin policies, storage, cloud. Settings reach the rest of
// the program through its three signals; the main window connects them.
// User-interface thread only.

#include "ui/widgets/settings_card.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QPushButton;
class QStackedWidget;

namespace qv {

class AdminLockBar;

class CloudSyncEngine;
class DatabaseManager;
class FaceEngine;
class SettingsAudioPage;
class SettingsCamerasPage;
class SettingsDisplayPage;
class SettingsPoliciesPage;
class SettingsStoragePage;
class SettingsVisionPage;
class StorageManager;
class UserPrompts;

class SettingsTab : public QWidget
{
    Q_OBJECT

public:
    enum Category { Cameras = 0, Display, Vision, Audio, Policies, Storage, Cloud, CategoryCount };
    using PromptsSource = std::function<UserPrompts&()>;

    // face_engine may be null (the thresholds then start at their defaults).
    // cloud is the running cloud sync engine; without one the cloud category
    // says that sync is not running.
    SettingsTab(DatabaseManager& db, FaceEngine* face_engine, StorageManager& storage, PromptsSource prompts,
                CloudSyncEngine* cloud = nullptr, QWidget* parent = nullptr);

    // The main window's sector mode: the camera scope follows it.
    void set_mode(const QString& mode_id);
    QString current_mode() const { return current_mode_; }
    // Shows category `index` (0 to 6); other values are ignored.
    void show_category(int index);
    int current_category() const;
    // Called after a storage save, so the footage page shows the new target.
    void set_footage_refresher(std::function<void()> refresher) { footage_refresher_ = std::move(refresher); }

    // What the administrator session allows, with Unlock / Lock in place.
    AdminLockBar& lock_bar() const { return *lock_bar_; }

    // A card for a page: the frame and the column its controls go into.
    SettingsCard _create_card(const QString& title, const QString& subtitle = QString());

    QPushButton* category_button(int index) const { return category_buttons_[static_cast<std::size_t>(index)]; }
    QStackedWidget* page_stack() const { return page_stack_; }
    SettingsCamerasPage& cameras_page() const { return *cameras_page_; }
    SettingsDisplayPage& display_page() const { return *display_page_; }
    SettingsVisionPage& vision_page() const { return *vision_page_; }
    SettingsAudioPage& audio_page() const { return *audio_page_; }
    SettingsPoliciesPage& policies_page() const { return *policies_page_; }
    SettingsStoragePage& storage_page() const { return *storage_page_; }

signals:
    void cameras_changed();
    void theme_changed(QString theme);
    void time_format_changed(QString time_format);

private:
    QWidget* _build_header();
    QWidget* _build_category_bar();
    // The "Cloud & Sync Portal", or a notice when no engine runs.
    QWidget* _build_cloud_page(CloudSyncEngine* cloud, const PromptsSource& prompts);
    void _on_category_changed(int index);
    void _notify_footage_page();

    DatabaseManager& db_;
    QString current_mode_;
    std::function<void()> footage_refresher_;

    std::array<QPushButton*, CategoryCount> category_buttons_{};
    QStackedWidget* page_stack_ = nullptr;
    AdminLockBar* lock_bar_ = nullptr;
    SettingsCamerasPage* cameras_page_ = nullptr;
    SettingsDisplayPage* display_page_ = nullptr;
    SettingsVisionPage* vision_page_ = nullptr;
    SettingsAudioPage* audio_page_ = nullptr;
    SettingsPoliciesPage* policies_page_ = nullptr;
    SettingsStoragePage* storage_page_ = nullptr;
};

} // namespace qv
