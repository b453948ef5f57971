// Pictures of every settings category in the white and the dark theme, and
// of the camera dialog, for a person to look at. Runs only when
// QV_SCREENSHOT_DIR names a folder (scripts/live-check does, under Xvfb).

#include "screenshot_folder.h"
#include "scripted_prompts.h"
#include "storage/storage_manager.h"
#include "support/temp_dir.h"
#include "support/test_cameras.h"
#include "support/test_database.h"
#include "ui/settings/camera_edit_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/settings/settings_policies_page.h"
#include "ui/shell/styles.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

void save(QWidget& widget, const fs::path& file) { save_widget_picture(widget, file, 400); }

TEST(SettingsScreens, EveryCategoryInBothThemesAndTheCameraDialog)
{
    const auto folder = screenshot_folder();
    if (!folder)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the settings screenshots";
    const fs::path out = *folder / "settings";
    fs::create_directories(out);

    TempDir chunks;
    TestDatabase db;
    db->seed_mode_cameras();
    deactivate_all_cameras(db.db());
    db->set_setting("storage_recording_enabled", "false");
    db->set_setting("storage_local_dir", chunks.path().string());
    Camera gate;
    gate.name = "Front Gate";
    gate.camera_type = "rtsp";
    gate.source = "rtsp://admin:Secr3t@192.168.1.64:554/Streaming/Channels/101";
    gate.location = "North Entrance";
    gate.is_active = false;
    db->add_camera(gate);
    StorageManager storage(db.db());
    ScriptedPrompts prompts;
    prompts.secrets = {};
    MainWindow window(db.db(), nullptr, &storage);
    window.set_prompts(prompts);
    window.resize(1420, 900);
    window.show();
    window.switch_page(int(PageIndex::Settings));
    SettingsTab& tab = window.settings_tab();
    QTest::qWait(800); // the page's fade-in ends before the first picture

    for (const char* theme : {"white", "one_dark_pro"}) {
        window.apply_theme(theme);
        for (int category = 0; category < SettingsTab::CategoryCount; ++category) {
            tab.show_category(category);
            if (category == SettingsTab::Policies && std::string(theme) == "one_dark_pro") {
                store_admin_pin(db.db());
                tab.policies_page().pin_edit()->setText(kTestAdminPin);
                tab.policies_page()._unlock();
                ASSERT_TRUE(QTest::qWaitFor([&] { return db->admin_session().is_open(); }, 30000));
            }
            save(window, out / (std::string(theme) + "_" + std::to_string(category) + ".png"));
        }
        CameraEditDialog dialog(db.db(), [&]() -> UserPrompts& { return prompts; }, std::nullopt, CameraSourceKind::Network, "office",
                                &window);
        dialog.password_edit()->setText("hunter2");
        dialog.show();
        save(dialog, out / (std::string(theme) + "_camera_dialog.png"));
        dialog.close();
    }
    window.close();
}

} // namespace
} // namespace qv::test
